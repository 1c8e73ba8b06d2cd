// The review overlay's page: the review card, which serves every review of
// the window's life.
import "../../shared/setup";
import { render } from "preact";
import { ReviewOverlay } from "./ReviewOverlay";
import "./reviewOverlay.css";

render(<ReviewOverlay />, document.getElementById("root")!);
