import "../shared/setup";
import { render } from "preact";
import { App } from "./App";
import "./main.css";

render(<App />, document.getElementById("root")!);
