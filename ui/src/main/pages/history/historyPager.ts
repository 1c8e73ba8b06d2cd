// The History page's list as it loads: the first page replaces it, further
// pages are appended from the last shown entry on, one at a time, and only
// once the first page has come and the program said more exist.
import type { CommandResult, HistoryEntry, PaginatedHistory } from "../../../shared/ipc/commands";
import { applyHistoryChange, nextCursor, PAGE_SIZE, type HistoryChange } from "./historyRules";

export type Fetch = (cursor: number | null, limit: number) => Promise<CommandResult<PaginatedHistory>>;

export type PagerState = { entries: readonly HistoryEntry[]; loading: boolean; hasMore: boolean };

export class HistoryPager {
  private state: PagerState = { entries: [], loading: true, hasMore: false };
  private firstArrived = false;
  private fetchingMore = false;

  constructor(
    private readonly fetch: Fetch,
    private readonly publish: (state: PagerState) => void,
  ) {}

  get current(): PagerState {
    return this.state;
  }

  private set(change: Partial<PagerState>): void {
    this.state = { ...this.state, ...change };
    this.publish(this.state);
  }

  /** The first page, replacing whatever is shown. */
  async loadFirst(): Promise<void> {
    try {
      const reply = await this.fetch(null, PAGE_SIZE);
      if (reply.status === "error") throw reply.error;
      this.firstArrived = true;
      this.set({ entries: reply.data.entries, hasMore: reply.data.has_more, loading: false });
    } catch (error) {
      console.warn("Failed to load history entries:", error);
      this.set({ loading: false });
    }
  }

  /** The next page, when one exists; a request while another runs is dropped. */
  async loadMore(): Promise<void> {
    if (this.fetchingMore || !this.firstArrived || !this.state.hasMore) return;
    this.fetchingMore = true;
    try {
      const reply = await this.fetch(nextCursor(this.state.entries), PAGE_SIZE);
      if (reply.status === "error") throw reply.error;
      this.set({ entries: [...this.state.entries, ...reply.data.entries], hasMore: reply.data.has_more });
    } catch (error) {
      console.warn("Failed to load history entries:", error);
    } finally {
      this.fetchingMore = false;
    }
  }

  apply(change: HistoryChange<HistoryEntry> | null | undefined): void {
    this.set({ entries: applyHistoryChange(this.state.entries, change) });
  }

  /** Changes the shown entries directly (a star flipped, a row removed) ahead of the program's answer. */
  edit(change: (entries: readonly HistoryEntry[]) => readonly HistoryEntry[]): void {
    this.set({ entries: change(this.state.entries) });
  }
}
