// Choosing one of several values: a dropdown list and a segmented control.
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { useTranslation } from "../../shared/i18n/i18n";
import { ChevronDownIcon } from "../icons";
import { listKey, openingIndex, segmentStep, typeAheadAfter, wrapIndex, type ListState, type TypeAhead } from "./keyboard";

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
  const [list, setList] = useState<ListState>({ open: false, active: -1 });
  const root = useRef<HTMLDivElement>(null);
  const typeAhead = useRef<TypeAhead>({ text: "", at: -Infinity });
  const id = useId();
  const chosenIndex = options.findIndex((option) => option.value === selected);
  const chosen = options[chosenIndex];
  const { open } = list;
  const optionId = (index: number) => `${id}-option-${index}`;

  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setList((current) => ({ ...current, open: false }));
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);

  useEffect(() => {
    if (open && list.active >= 0) document.getElementById(optionId(list.active))?.scrollIntoView({ block: "nearest" });
  }, [open, list.active]);

  const show = (next: ListState) => {
    if (next.open && !open) onRefresh?.();
    setList(next);
  };

  const choose = (index: number) => {
    const option = options[index];
    if (!option || option.disabled) return;
    setList({ open: false, active: index });
    if (option.value !== selected) onSelect(option.value);
  };

  const toggle = () => {
    if (disabled) return;
    show(open ? { ...list, open: false } : { open: true, active: openingIndex(options, chosenIndex) });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (disabled) return;
    let typed = "";
    if (event.key.length === 1 && !event.ctrlKey && !event.metaKey) {
      const next = typeAheadAfter(typeAhead.current, event.key, event.timeStamp);
      // A Space on its own opens or chooses; it only joins a word already begun.
      if (event.key !== " " || next.text !== " ") {
        typeAhead.current = next;
        typed = next.text;
      }
    }
    const outcome = listKey(event, list, options, chosenIndex, typed);
    if (outcome.handled) event.preventDefault();
    if (outcome.choose !== undefined) choose(outcome.choose);
    else if (outcome.state !== list) show(outcome.state);
  };

  const active = open && list.active >= 0 ? list.active : -1;
  return (
    <div class="dropdown" ref={root}>
      {label !== undefined && (
        <span id={`${id}-label`} hidden>
          {label}
        </span>
      )}
      <button
        type="button"
        class="dropdown-button"
        role="combobox"
        disabled={disabled}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? `${id}-list` : undefined}
        aria-activedescendant={active >= 0 ? optionId(active) : undefined}
        aria-labelledby={label !== undefined ? `${id}-label ${id}-value` : undefined}
        onClick={toggle}
        onKeyDown={onKeyDown}
      >
        <span id={`${id}-value`} class={chosen ? "dropdown-label" : "dropdown-placeholder"}>
          {chosen ? chosen.label : placeholder}
        </span>
        <ChevronDownIcon size={14} />
      </button>
      {open && (
        <ul class="dropdown-list" role="listbox" id={`${id}-list`} aria-labelledby={label !== undefined ? `${id}-label` : undefined} tabIndex={-1}>
          {options.length === 0 ? (
            <li class="dropdown-empty">{t("common.noOptionsFound")}</li>
          ) : (
            options.map((option, index) => (
              <li
                key={option.value}
                id={optionId(index)}
                role="option"
                aria-selected={option.value === selected}
                aria-disabled={option.disabled ?? false}
                class={`dropdown-option${option.value === selected ? " dropdown-option-selected" : ""}${index === active ? " dropdown-option-active" : ""}`}
                // The focus stays on the button, which the keys go to.
                onMouseDown={(event) => event.preventDefault()}
                onMouseEnter={() => !option.disabled && setList((current) => ({ ...current, active: index }))}
                onClick={() => choose(index)}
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
