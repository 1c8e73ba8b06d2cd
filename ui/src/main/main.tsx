import "../shared/setup";
import { render } from "preact";
import { Root } from "./shell/Root";
import "./main.css";

render(<Root />, document.getElementById("root")!);
