// What a first-run screen shows when something stands in the way: the
// wordmark, an alert with a title and what to do, and the ways on.
import type { ComponentChildren } from "preact";
import { AlertIcon } from "../icons";
import { Toaster } from "../shell/toasts";
import { Wordmark } from "./Wordmark";
import "./firstRun.css";

export type ProblemPanelProps = {
  title: string;
  /** Marks the alert for what it is about. */
  problem?: string;
  children: ComponentChildren;
  buttons: ComponentChildren;
};

export function ProblemPanel({ title, problem, children, buttons }: ProblemPanelProps) {
  return (
    <div class="first-run">
      <div class="first-run-panel">
        <Wordmark />
        <div class="first-run-alert" role="alert" data-problem={problem}>
          <AlertIcon size={18} />
          <div>
            <h1 class="first-run-alert-title">{title}</h1>
            {children}
          </div>
        </div>
        <div class="first-run-buttons">{buttons}</div>
      </div>
      <Toaster />
    </div>
  );
}
