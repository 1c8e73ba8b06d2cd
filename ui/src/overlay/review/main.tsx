// The review overlay's page: an empty surface until its card exists.
import "../../shared/setup";
import { render } from "preact";
import "./reviewOverlay.css";

render(null, document.getElementById("root")!);
