// The Marketplace page's state: the listing and its filters, the installed records, the opened item
// with its update plan, the item being tried, and the one install or removal that may run at once.
import { api } from "./api.ts";
import { on } from "./bridge.ts";
import { installedText, removedText, type Changes, type Installed, type MarketItem, type Sort, type Summary } from "./logic/market.ts";
import { Latest } from "./logic/seq.ts";
import { sceneNamesOf } from "./logic/scenes.ts";

const typeAheadMs = 250;
const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class Market {
  type = $state("");
  sort = $state<Sort>("popular");
  words = $state("");
  installedView = $state(false);
  items = $state<Summary[]>([]);
  offline = $state(false);
  loading = $state(false);
  installed = $state<Installed[]>([]);
  sceneNames = $state<Record<string, string>>({});
  opened = $state<MarketItem>();
  openingId = $state("");
  plan = $state<Changes>();
  trying = $state("");
  busy = $state(false);
  done = $state("");
  error = $state("");

  private listSeq = new Latest();
  private openSeq = new Latest();
  private openN = 0;
  private typing: ReturnType<typeof setTimeout> | undefined;

  // The listed items the view shows: all of them, or only the installed ones.
  get shown(): Summary[] {
    return this.installedView ? this.items.filter((s) => this.record(s.id)) : this.items;
  }

  record(id: string): Installed | undefined {
    return this.installed.find((r) => r.id === id);
  }

  // Mount: the asked-for item, the listing, the records and scene names, and the `trying` event.
  // The returned function ends a running try and stops listening.
  start(ask: { type?: string; item?: string }): () => void {
    this.type = ask.type ?? "";
    if (ask.item) this.open(ask.item);
    this.load();
    this.refreshInstalled();
    api.ambientScenes().then(
      (v) => (this.sceneNames = sceneNamesOf(v)),
      () => {},
    );
    const off = on("trying", (v) => (this.trying = typeof v === "string" ? v : ""));
    return () => {
      off();
      clearTimeout(this.typing);
      if (this.trying) api.marketStopTry().catch(() => {});
    };
  }

  load(): void {
    const n = this.listSeq.next();
    this.loading = true;
    api.marketList(this.installedView ? "" : this.type, this.sort, this.words).then(
      (c) => {
        if (!this.listSeq.isLatest(n)) return;
        this.loading = false;
        this.items = c.items ?? [];
        this.offline = c.offline;
        const first = this.shown[0];
        if (!this.opened && !this.openingId && first) this.open(first.id);
      },
      (e) => {
        if (!this.listSeq.isLatest(n)) return;
        this.loading = false;
        this.error = message(e);
      },
    );
  }

  search(words: string): void {
    this.words = words;
    clearTimeout(this.typing);
    this.typing = setTimeout(() => this.load(), typeAheadMs);
  }

  chooseType(type: string): void {
    this.type = type;
    this.installedView = false;
    this.load();
  }

  chooseSort(sort: Sort): void {
    this.sort = sort;
    this.load();
  }

  showInstalled(): void {
    this.installedView = true;
    this.type = "";
    this.load();
  }

  // The records; an opened pack that turns out installed gets its update plan now, whichever of
  // the two answers came first.
  refreshInstalled(): Promise<void> {
    return api.marketInstalledRecords().then(
      (r) => {
        this.installed = r ?? [];
        if (!this.plan) this.askPlan(this.openN);
      },
      () => {},
    );
  }

  // Opens an item; only the answer for the item opened last is shown.
  open(id: string): void {
    const n = (this.openN = this.openSeq.next());
    this.openingId = id;
    this.done = "";
    this.error = "";
    api.marketItem(id).then(
      (mi) => {
        if (!this.openSeq.isLatest(n)) return;
        this.opened = mi;
        this.plan = undefined;
        this.askPlan(n);
      },
      (e) => this.openSeq.isLatest(n) && (this.error = message(e)),
    );
  }

  private askPlan(n: number): void {
    const mi = this.opened;
    if (!mi || mi.item.type !== "pack" || this.record(mi.item.id)?.type !== "pack") return;
    api.marketUpdatePlan(mi).then(
      (c) => this.openSeq.isLatest(n) && this.opened === mi && (this.plan = c),
      (e) => this.openSeq.isLatest(n) && (this.error = message(e)),
    );
  }

  // One install or removal at a time; its outcome or error shows under the pane.
  private async operate(work: () => Promise<string>): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.done = "";
    this.error = "";
    try {
      this.done = await work();
    } catch (e) {
      this.error = message(e);
    } finally {
      this.busy = false;
    }
  }

  install(): Promise<void> {
    const mi = this.opened;
    if (!mi) return Promise.resolve();
    const plan = this.record(mi.item.id)?.type === "pack" ? this.plan : undefined;
    return this.operate(async () => {
      await api.marketInstall(mi);
      this.plan = undefined;
      await this.refreshInstalled();
      return installedText(mi.item, plan);
    });
  }

  remove(): Promise<void> {
    const mi = this.opened;
    if (!mi) return Promise.resolve();
    return this.operate(async () => {
      await api.marketRemove(mi.item.id);
      this.plan = undefined;
      await this.refreshInstalled();
      return removedText;
    });
  }

  tryIt(): void {
    const mi = this.opened;
    if (!mi) return;
    this.error = "";
    api.marketTry(mi.item).catch((e) => (this.error = message(e)));
  }

  stopTry(): void {
    api.marketStopTry().catch((e) => (this.error = message(e)));
  }

  openLink(url: string): void {
    api.openLink(url).catch((e) => (this.error = message(e)));
  }
}
