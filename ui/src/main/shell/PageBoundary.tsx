// Keeps one page's failure to itself. An error that escapes a page's render
// or effect with nothing to catch it leaves the component tree out of step
// with the document: the sidebar would go on changing the title bar, but the
// page area would stay as it was until the window is loaded again. Caught
// here, the page gives way to a short note; the boundary sits inside the
// section's keyed area, so entering the section again starts the page afresh.
import { Component, type ComponentChildren } from "preact";
import { useTranslation } from "../../shared/i18n/i18n";

type Props = { children: ComponentChildren };

export class PageBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    console.error("A page failed:", error);
  }

  render() {
    return this.state.failed ? <PageFailed /> : this.props.children;
  }
}

function PageFailed() {
  const { t } = useTranslation();
  return (
    <p class="page-failed" role="alert">
      {t("shell.pageFailed")}
    </p>
  );
}
