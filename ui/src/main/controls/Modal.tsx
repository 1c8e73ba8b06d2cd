// A dialog over the whole window. It keeps the keyboard inside while open,
// holds the page behind it still, and gives the focus back on closing.
import type { ComponentChildren } from "preact";
import { useEffect, useId, useRef } from "preact/hooks";
import { useTranslation } from "../../shared/i18n/i18n";
import { CloseIcon } from "../icons";
import { trappedFocus } from "./keyboard";

export type ModalProps = {
  open: boolean;
  title: ComponentChildren;
  children?: ComponentChildren;
  onOpenChange: (open: boolean) => void;
  description?: ComponentChildren;
  footer?: ComponentChildren;
  closeLabel?: string;
  dismissible?: boolean;
  closeOnBackdrop?: boolean;
  showCloseButton?: boolean;
  /** The element to focus first; the dialog itself when none. */
  initialFocus?: { current: HTMLElement | null };
  fadeEdges?: boolean;
};

const FOCUSABLE = 'a[href], button:not([disabled]), textarea, input, select, [tabindex]:not([tabindex="-1"])';

function focusableIn(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) =>
      !element.hasAttribute("disabled") &&
      element.getAttribute("aria-hidden") !== "true" &&
      element.closest('[aria-hidden="true"]') === null &&
      element.getClientRects().length > 0,
  );
}

export function Modal({
  open,
  title,
  children,
  onOpenChange,
  description,
  footer,
  closeLabel,
  dismissible = true,
  closeOnBackdrop = true,
  showCloseButton = true,
  initialFocus,
  fadeEdges = true,
}: ModalProps) {
  const { t } = useTranslation();
  const dialog = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const descriptionId = useId();

  useEffect(() => {
    if (!open) return;
    const before = document.activeElement as HTMLElement | null;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    const frame = requestAnimationFrame(() => (initialFocus?.current ?? dialog.current)?.focus());
    return () => {
      cancelAnimationFrame(frame);
      document.body.style.overflow = overflow;
      before?.focus?.();
    };
  }, [open]);

  if (!open) return null;

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      if (!dismissible) return;
      event.preventDefault();
      onOpenChange(false);
      return;
    }
    if (event.key !== "Tab" || !dialog.current) return;
    const current = document.activeElement === dialog.current ? null : (document.activeElement as HTMLElement | null);
    const target = trappedFocus(focusableIn(dialog.current), current, event.shiftKey);
    if (target === undefined) return;
    event.preventDefault();
    (target === "keep" ? dialog.current : target).focus();
  };

  return (
    <div
      class="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && dismissible && closeOnBackdrop) onOpenChange(false);
      }}
    >
      <div
        ref={dialog}
        class="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={description ? descriptionId : undefined}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <div class="modal-head">
          <div>
            <h2 id={titleId} class="modal-title">
              {title}
            </h2>
            {description && (
              <p id={descriptionId} class="modal-description">
                {description}
              </p>
            )}
          </div>
          {dismissible && showCloseButton && (
            <button type="button" class="icon-button modal-close" aria-label={closeLabel ?? t("common.close")} title={closeLabel ?? t("common.close")} onClick={() => onOpenChange(false)}>
              <CloseIcon size={16} />
            </button>
          )}
        </div>
        <div class={`modal-content${fadeEdges ? " modal-content-fade" : ""}`}>{children}</div>
        {footer && <div class="modal-footer">{footer}</div>}
      </div>
    </div>
  );
}
