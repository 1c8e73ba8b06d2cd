// Choosing one of several values: a dropdown list and a segmented control.
import { useEffect, useRef, useState } from "preact/hooks";
import { useTranslation } from "../../shared/i18n/i18n";
import { ChevronDownIcon } from "../icons";
import { segmentStep, wrapIndex } from "./keyboard";

export type DropdownOption = { value: string; label: string; disabled?: boolean };

export type DropdownProps = {
  options: DropdownOption[];
  selected: string | null;
  onSelect: (value: string) => void;
  placeholder?: string;
  disabled?: boolean;
  /** Called before the list opens, to bring the options up to date. */
  onRefresh?: () => void;
  label?: string;
};

export function Dropdown({ options, selected, onSelect, placeholder = "Select an option...", disabled = false, onRefresh, label }: DropdownProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const chosen = options.find((option) => option.value === selected);

  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);

  const toggle = () => {
    if (disabled) return;
    if (!open) onRefresh?.();
    setOpen(!open);
  };

  return (
    <div class="dropdown" ref={root}>
      <button
        type="button"
        class="dropdown-button"
        disabled={disabled}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={label}
        onClick={toggle}
      >
        <span class={chosen ? "dropdown-label" : "dropdown-placeholder"}>{chosen ? chosen.label : placeholder}</span>
        <ChevronDownIcon size={14} />
      </button>
      {open && (
        <ul class="dropdown-list" role="listbox">
          {options.length === 0 ? (
            <li class="dropdown-empty">{t("common.noOptionsFound")}</li>
          ) : (
            options.map((option) => (
              <li
                key={option.value}
                role="option"
                aria-selected={option.value === selected}
                aria-disabled={option.disabled ?? false}
                class={`dropdown-option${option.value === selected ? " dropdown-option-selected" : ""}`}
                onClick={() => {
                  if (option.disabled) return;
                  onSelect(option.value);
                  setOpen(false);
                }}
              >
                {option.label}
              </li>
            ))
          )}
        </ul>
      )}
    </div>
  );
}

export type SegmentOption = { value: string; label: string };

export type SegmentedControlProps = {
  options: SegmentOption[];
  value: string;
  onChange: (value: string) => void;
  label?: string;
  disabled?: boolean;
};

export function SegmentedControl({ options, value, onChange, label, disabled = false }: SegmentedControlProps) {
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);

  const onKeyDown = (event: KeyboardEvent, index: number) => {
    const rtl = getComputedStyle(event.currentTarget as Element).direction === "rtl";
    const step = segmentStep(event.key, rtl);
    if (step === 0 || options.length === 0) return;
    event.preventDefault();
    const next = wrapIndex(index, step, options.length);
    onChange(options[next]!.value);
    buttons.current[next]?.focus();
  };

  return (
    <div class="segmented" role="radiogroup" aria-label={label}>
      {options.map((option, index) => {
        const selected = option.value === value;
        return (
          <button
            key={option.value}
            ref={(element) => {
              buttons.current[index] = element;
            }}
            type="button"
            role="radio"
            aria-checked={selected}
            tabIndex={selected ? 0 : -1}
            disabled={disabled}
            class={`segmented-option${selected ? " segmented-option-selected" : ""}`}
            onClick={() => onChange(option.value)}
            onKeyDown={(event) => onKeyDown(event, index)}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
