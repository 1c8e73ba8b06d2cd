import { describe, expect, it, vi } from "vitest";
import type { CommandResult, HistoryEntry, PaginatedHistory } from "../../../shared/ipc/commands";
import { HistoryPager, type Fetch } from "./historyPager";

const entry = (id: number): HistoryEntry => ({
  id, file_name: `murmex-${id}.wav`, timestamp: 1_700_000_000 + id, saved: false, title: "", transcription_text: `text ${id}`,
  post_processed_text: null, post_process_prompt: null, post_process_requested: false,
});
const page = (ids: number[], hasMore: boolean): CommandResult<PaginatedHistory> => ({ status: "ok", data: { entries: ids.map(entry), has_more: hasMore } });
const range = (from: number, count: number) => Array.from({ length: count }, (_, i) => from - i);

function pagerWith(replies: (CommandResult<PaginatedHistory> | Error)[]) {
  const calls: [number | null, number][] = [];
  const fetch: Fetch = (cursor, limit) => {
    calls.push([cursor, limit]);
    const next = replies.shift();
    if (!next) return Promise.reject(new Error("no more replies"));
    return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
  };
  const pager = new HistoryPager(fetch, () => {});
  return { pager, calls, ids: () => pager.current.entries.map((shown) => shown.id) };
}

describe("history pages", () => {
  it("loads exactly 30 entries once when the program says there are no more", async () => {
    const { pager, calls, ids } = pagerWith([page(range(30, 30), false)]);
    await pager.loadFirst();
    await pager.loadMore();
    expect(calls).toEqual([[null, 30]]);
    expect(ids()).toHaveLength(30);
    expect(pager.current.loading).toBe(false);
  });

  it("continues from the last shown entry, also after one was added on top", async () => {
    const { pager, calls, ids } = pagerWith([page([40, 39], true), page([38, 37], false)]);
    await pager.loadFirst();
    pager.apply({ action: "added", entry: entry(41) });
    await pager.loadMore();
    expect(calls).toEqual([[null, 30], [39, 30]]);
    expect(ids()).toEqual([41, 40, 39, 38, 37]);
    expect(pager.current.hasMore).toBe(false);
  });

  it("asks for nothing more before the first page has come", async () => {
    const { pager, calls } = pagerWith([]);
    await pager.loadMore();
    expect(calls).toEqual([]);
  });

  it("drops a request for more while one is on its way", async () => {
    const { pager, calls, ids } = pagerWith([page([9, 8], true), page([7], true)]);
    await pager.loadFirst();
    await Promise.all([pager.loadMore(), pager.loadMore()]);
    expect(calls).toEqual([[null, 30], [8, 30]]);
    expect(ids()).toEqual([9, 8, 7]);
  });

  it("leaves the list as it was when a load fails, by refusal or by error", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { pager, ids } = pagerWith([page([5, 4], true), { status: "error", error: "database locked" }, new Error("gone")]);
    await pager.loadFirst();
    await pager.loadMore();
    await pager.loadMore();
    expect(ids()).toEqual([5, 4]);
    expect(pager.current.hasMore).toBe(true);
    expect(warn).toHaveBeenCalledWith("Failed to load history entries:", "database locked");
    warn.mockRestore();
  });

  it("ends loading even when the first page fails, with nothing shown", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { pager, calls } = pagerWith([{ status: "error", error: "no database" }]);
    await pager.loadFirst();
    await pager.loadMore();
    expect(pager.current).toEqual({ entries: [], loading: false, hasMore: false });
    expect(calls).toHaveLength(1);
    warn.mockRestore();
  });
});
