// The pages' command client: one method per command of the program's command
// table, generated from it at build time (../generated/commands.ts).
import { makeCommands } from "../generated/commands";
import { invoke } from "./core";

export type * from "../generated/commands";

export const commands = makeCommands((command, args) => invoke(command, args));
