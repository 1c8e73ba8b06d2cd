// The recording overlay's page: an empty surface until its card exists.
import "../shared/setup";
import { render } from "preact";
import "./overlay.css";

render(null, document.getElementById("root")!);
