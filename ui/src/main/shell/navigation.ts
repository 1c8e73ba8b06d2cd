// How pages move the user elsewhere in the main window. Outside the full
// window (the bars) there is nowhere to go, and the operations do nothing.
import { createContext } from "preact";
import { useContext } from "preact/hooks";

export type Navigation = {
  navigate: (section: string) => void;
  /** Shrinks the window to the compact bar. */
  enterCompact: () => void;
  /** Opens Advanced at its speech-model settings. */
  openSpeechSettings: () => void;
};

const nowhere: Navigation = { navigate: () => {}, enterCompact: () => {}, openSpeechSettings: () => {} };

export const NavigationContext = createContext<Navigation>(nowhere);

export function useNavigation(): Navigation {
  return useContext(NavigationContext);
}
