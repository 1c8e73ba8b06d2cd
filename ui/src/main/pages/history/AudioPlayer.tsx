// One recording's player: the file is looked up only on the first press of
// play; the slider follows playback every frame and, while dragged, only
// moves the shown time until it is let go.
import { useEffect, useRef, useState } from "preact/hooks";
import { useTranslation } from "../../../shared/i18n/i18n";
import { commands } from "../../../shared/ipc/commands";
import { playedFraction, playerTime } from "./historyRules";
import { type RecordingSource, recordingSource } from "./recordingAddress";

export function AudioPlayer({ fileName }: { fileName: string }) {
  const { t } = useTranslation();
  const audio = useRef<HTMLAudioElement>(null);
  const [address, setAddress] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [duration, setDuration] = useState(0);
  const [position, setPosition] = useState(0);
  const [dragging, setDragging] = useState(false);
  const dragged = useRef(0);
  const source = useRef<RecordingSource | null>(null);

  // The page's copy of the recording goes with the row.
  useEffect(() => () => source.current?.release(), []);

  // Every frame of playback moves the shown time, unless the user holds the slider.
  useEffect(() => {
    if (!playing || dragging) return;
    let frame = requestAnimationFrame(function tick() {
      if (audio.current) setPosition(audio.current.currentTime);
      frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, [playing, dragging]);

  // A drag ends wherever the button is let go, on the slider or not.
  useEffect(() => {
    if (!dragging) return;
    const release = () => {
      setDragging(false);
      if (audio.current) audio.current.currentTime = dragged.current;
      setPosition(dragged.current);
    };
    window.addEventListener("mouseup", release);
    window.addEventListener("touchend", release);
    return () => {
      window.removeEventListener("mouseup", release);
      window.removeEventListener("touchend", release);
    };
  }, [dragging]);

  const toggle = async () => {
    const element = audio.current;
    if (!element) return;
    if (playing) {
      element.pause();
      return;
    }
    if (address === null) {
      if (loading) return;
      setLoading(true);
      try {
        const reply = await commands.getAudioFilePath(fileName);
        if (reply.status === "error") return;
        const next = await recordingSource(reply.data);
        source.current = next;
        setAddress(next.address);
        element.src = next.address;
      } catch (error) {
        console.warn("Failed to get audio file path:", error);
        return;
      } finally {
        setLoading(false);
      }
    }
    element.play().catch((error: unknown) => console.warn("Failed to play the recording:", error));
  };

  const shown = dragging ? dragged.current : position;
  const fill = playedFraction(shown, duration) * 100;
  const label = playing ? t("settings.history.pause") : t("settings.history.play");

  return (
    <div class="audio-player">
      <audio
        ref={audio}
        preload="none"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onLoadedMetadata={(event) => setDuration(event.currentTarget.duration)}
        onDurationChange={(event) => setDuration(event.currentTarget.duration)}
        onEnded={(event) => {
          setPlaying(false);
          setPosition(event.currentTarget.duration);
        }}
      />
      <button type="button" class="icon-button audio-player-toggle" aria-label={label} title={label} disabled={loading} onClick={() => void toggle()}>
        {playing ? <PauseGlyph /> : <PlayGlyph />}
      </button>
      <span class="audio-player-time">{playerTime(shown)}</span>
      <input
        type="range"
        class="slider-input audio-player-slider"
        min={0}
        max={Number.isFinite(duration) ? duration : 0}
        step={0.01}
        value={shown}
        aria-label={t("settings.history.position")}
        style={{ "--slider-fill": `${fill}%` }}
        onMouseDown={() => {
          dragged.current = shown;
          setDragging(true);
        }}
        onTouchStart={() => {
          dragged.current = shown;
          setDragging(true);
        }}
        onInput={(event) => {
          const value = Number(event.currentTarget.value);
          dragged.current = value;
          if (dragging) setPosition(value);
          else {
            // A keyboard move: the position jumps at once.
            if (audio.current) audio.current.currentTime = value;
            setPosition(value);
          }
        }}
      />
      <span class="audio-player-time">{playerTime(duration)}</span>
    </div>
  );
}

const PlayGlyph = () => (
  <svg width="14" height="14" viewBox="0 0 24 24" aria-hidden="true" fill="currentColor">
    <path d="M7 4.5v15l13-7.5z" />
  </svg>
);
const PauseGlyph = () => (
  <svg width="14" height="14" viewBox="0 0 24 24" aria-hidden="true" fill="currentColor">
    <path d="M6 4h4v16H6zM14 4h4v16h-4z" />
  </svg>
);
