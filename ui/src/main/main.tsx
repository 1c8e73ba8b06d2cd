import "../shared/setup";
import { render } from "preact";
import { modelStore } from "./models/useModels";
import { Root } from "./shell/Root";
import "./main.css";

void modelStore.initialize();
render(<Root />, document.getElementById("root")!);
