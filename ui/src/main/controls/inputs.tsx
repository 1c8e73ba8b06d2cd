// Switches, sliders, text fields and small buttons of the settings pages.
import type { ComponentChildren } from "preact";
import { useId } from "preact/hooks";
import { useTranslation } from "../../shared/i18n/i18n";
import { ResetIcon } from "../icons";
import type { AppSettings } from "../../shared/ipc/commands";
import { useSettings } from "../settings/useSettings";
import { SettingRow } from "./layout";

export type SwitchProps = {
  checked: boolean;
  onChange: (checked: boolean) => void;
  /** The id of the text that names it (the row's title). */
  labelledBy?: string;
  label?: string;
  busy?: boolean;
  disabled?: boolean;
};

export function Switch({ checked, onChange, labelledBy, label, busy = false, disabled = false }: SwitchProps) {
  return (
    <label class={`switch${busy ? " switch-busy" : ""}`}>
      <input
        type="checkbox"
        role="switch"
        class="switch-input"
        checked={checked}
        disabled={disabled}
        aria-busy={busy}
        aria-labelledby={labelledBy}
        aria-label={labelledBy ? undefined : label}
        onChange={(event) => {
          const input = event.currentTarget;
          // A change on its way: the switch shows the state it reports.
          if (busy) input.checked = checked;
          else onChange(input.checked);
        }}
      />
      <span class="switch-track" aria-hidden="true">
        <span class="switch-thumb" />
      </span>
    </label>
  );
}

type BooleanKey = { [K in keyof AppSettings]: AppSettings[K] extends boolean ? K : never }[keyof AppSettings];

export type ToggleRowProps = { settingKey: BooleanKey; title: string; description?: string; disabled?: boolean };

/** A row whose switch stores one setting. */
export function ToggleRow({ settingKey, title, description, disabled = false }: ToggleRowProps) {
  const { settings, isUpdating, updateSetting } = useSettings();
  const titleId = useId();
  return (
    <SettingRow title={title} description={description} disabled={disabled} titleId={titleId}>
      <Switch
        checked={settings?.[settingKey] ?? false}
        busy={isUpdating(settingKey)}
        disabled={disabled || !settings}
        labelledBy={titleId}
        onChange={(checked) => void updateSetting(settingKey, checked)}
      />
    </SettingRow>
  );
}

export type SliderProps = {
  value: number;
  min: number;
  max: number;
  step?: number;
  onChange: (value: number) => void;
  format?: (value: number) => string;
  label?: string;
  disabled?: boolean;
};

export function Slider({ value, min, max, step = 0.01, onChange, format = (v) => v.toFixed(2), label, disabled = false }: SliderProps) {
  const filled = max > min ? ((value - min) / (max - min)) * 100 : 0;
  return (
    <div class="slider">
      <input
        type="range"
        class="slider-input"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        aria-label={label}
        style={{ "--slider-fill": `${Math.min(100, Math.max(0, filled))}%` }}
        onInput={(event) => onChange(Number(event.currentTarget.value))}
      />
      <span class="slider-value">{format(value)}</span>
    </div>
  );
}

export type TextInputProps = {
  value: string;
  onInput: (value: string) => void;
  size?: "default" | "compact";
  placeholder?: string;
  label?: string;
  disabled?: boolean;
  type?: "text" | "search" | "url";
};

export function TextInput({ value, onInput, size = "default", placeholder, label, disabled = false, type = "text" }: TextInputProps) {
  return (
    <input
      type={type}
      class={`text-input text-input-${size}`}
      dir="auto"
      value={value}
      placeholder={placeholder}
      aria-label={label}
      disabled={disabled}
      onInput={(event) => onInput(event.currentTarget.value)}
    />
  );
}

export type ResetButtonProps = { onClick: () => void; label?: string; disabled?: boolean };

export function ResetButton({ onClick, label, disabled = false }: ResetButtonProps) {
  const { t } = useTranslation();
  const text = label ?? t("common.resetToDefault");
  return (
    <button type="button" class="icon-button reset-button" aria-label={text} title={text} disabled={disabled} onClick={onClick}>
      <ResetIcon size={15} />
    </button>
  );
}

export type LinkButtonProps = { onClick: () => void; children: ComponentChildren; disabled?: boolean };

export function LinkButton({ onClick, children, disabled = false }: LinkButtonProps) {
  return (
    <button type="button" class="link-button" disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}
