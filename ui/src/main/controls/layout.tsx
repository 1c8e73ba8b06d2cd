// The frame of a settings page: its heading, its sections and their rows.
import type { ComponentChildren } from "preact";
import { useId } from "preact/hooks";

export type PageFrameProps = { title: string; subtitle?: string; action?: ComponentChildren; children?: ComponentChildren };

export function PageFrame({ title, subtitle, action, children }: PageFrameProps) {
  return (
    <div class="page-frame">
      <header class="page-frame-head">
        <div>
          <h1 class="page-frame-title">{title}</h1>
          {subtitle && <p class="page-frame-subtitle">{subtitle}</p>}
        </div>
        {action && <div class="page-frame-action">{action}</div>}
      </header>
      {children}
    </div>
  );
}

export type SectionProps = { title?: string; action?: ComponentChildren; description?: string; children?: ComponentChildren };

export function Section({ title, action, description, children }: SectionProps) {
  const id = useId();
  return (
    <section class="settings-section" aria-labelledby={title ? id : undefined}>
      {(title || action) && (
        <div class="settings-section-head">
          {title && (
            <h2 id={id} class="settings-section-title">
              {title}
            </h2>
          )}
          {action}
        </div>
      )}
      {description && <p class="settings-section-description">{description}</p>}
      <div class="settings-section-rows">{children}</div>
    </section>
  );
}

/** Content of a section's card that is not a setting row (buttons, hints, a text box), set in as the rows are. */
export function SectionBlock({ children }: { children?: ComponentChildren }) {
  return <div class="settings-section-block">{children}</div>;
}

export type SettingRowProps = {
  title: string;
  description?: string;
  layout?: "horizontal" | "stacked";
  disabled?: boolean;
  /** The id of the title, for the control it labels. */
  titleId?: string;
  children?: ComponentChildren;
};

export function SettingRow({ title, description, layout = "horizontal", disabled = false, titleId, children }: SettingRowProps) {
  return (
    <div class={`setting-row setting-row-${layout}${disabled ? " setting-row-disabled" : ""}`}>
      <div class="setting-row-text">
        <div id={titleId} class="setting-row-title">
          {title}
        </div>
        {description && <div class="setting-row-description">{description}</div>}
      </div>
      <div class="setting-row-control">{children}</div>
    </div>
  );
}
