// The kit every settings page of the main window is built from.
import "./controls.css";

export { PageFrame, Section, SectionBlock, SettingRow } from "./layout";
export { Switch, ToggleRow, Slider, TextInput, ResetButton, LinkButton } from "./inputs";
export { Dropdown, SegmentedControl, type DropdownOption, type SegmentOption } from "./choices";
export { Modal } from "./Modal";
