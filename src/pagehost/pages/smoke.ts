// Calls commands of each kind through the generated client, waits for an
// event, and times a run of trivial calls beside as many plain fetches of a
// static page from the same host (the browser's own floor); the browser test
// reads the outcome.
import { makeCommands, type CommandResult } from "./commands.js";
import { invoke, listen, listening } from "./transport.js";

type Outcome = {
  echo: string;
  divided: CommandResult<number>;
  refused: CommandResult<number>;
  delayed: CommandResult<string>;
  notFound: string;
  event: unknown;
  pingCalls: number;
  pingMs: number;
  staticMs: number;
};

declare global {
  interface Window {
    smokeOutcome?: Outcome | { failure: string };
  }
}

const commands = makeCommands(invoke);

async function run(): Promise<Outcome> {
  const echo = await commands.echoText("h\u00e9llo");
  const divided = await commands.divide(7, 2);
  const refused = await commands.divide(7, 0);
  const delayed = await commands.delayedEcho("later", 20);
  const notFound = await invoke("no_such_command", {}).then(
    () => "resolved",
    (error: unknown) => String(error),
  );

  await listening;
  const event = new Promise<unknown>((resolve) => {
    const stop = listen("smoke-event", (payload) => {
      stop();
      resolve(payload);
    });
  });
  const emitted = await commands.emitTestEvent("smoke-event", "hi", "main");
  if (emitted.status !== "ok") throw new Error(emitted.error);

  const pingCalls = 300;
  const started = performance.now();
  for (let i = 0; i < pingCalls; i++) {
    if ((await commands.ping(i)) !== i) throw new Error(`ping ${i} came back wrong`);
  }
  const pingMs = performance.now() - started;

  const staticStarted = performance.now();
  for (let i = 0; i < pingCalls; i++) {
    const response = await fetch("smoke.html", { cache: "no-store" });
    if (!response.ok) throw new Error(`static fetch ${i} failed: ${response.status}`);
    await response.text();
  }
  const staticMs = performance.now() - staticStarted;
  return { echo, divided, refused, delayed, notFound, event: await event, pingCalls, pingMs, staticMs };
}

run().then(
  (outcome) => (window.smokeOutcome = outcome),
  (error: unknown) => (window.smokeOutcome = { failure: String(error) }),
);
