// The edit loop: every edit plays on the keyboard at once (Apply at most every 33 ms, only the
// newest value, never two in flight) and is saved 400 ms after the last edit (SaveChanges merges
// it with the settings in force). Outside changes are adopted only when the page has no edit of
// its own since its last save began.

export const applyEveryMs = 33;
export const saveAfterMs = 400;

export interface EditCalls<S> {
  apply(s: S): Promise<unknown>;
  saveChanges(base: S, next: S): Promise<S>;
  applyFailed(message: string): void;
  // `working` says whether the result also became the working copy (no edit came meanwhile).
  saved(result: S, working: boolean): void;
  saveFailed(message: string): void;
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));
const plain = <S>(s: S): S => JSON.parse(JSON.stringify(s));
const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class EditLoop<S> {
  // The last settings value that came from the service.
  base: S | undefined;
  edits = 0;
  lastSaved = 0;
  private working: S | undefined;
  private pending: S | undefined;
  private looping = false;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly calls: EditCalls<S>) {}

  // The settings of the start-up answer.
  load(s: S): void {
    this.working = s;
    this.base = s;
  }

  edit(next: S): void {
    this.working = next;
    this.edits++;
    this.pending = plain(next);
    if (!this.looping) void this.applyLoop();
    clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.save(), saveAfterMs);
  }

  // An outside change; true when adopted (it then becomes the working copy and the base).
  offer(s: S): boolean {
    if (this.edits !== this.lastSaved) return false;
    this.load(s);
    return true;
  }

  get dirty(): boolean {
    return this.edits !== this.lastSaved;
  }

  private async applyLoop(): Promise<void> {
    this.looping = true;
    try {
      while (this.pending !== undefined) {
        const s = this.pending;
        this.pending = undefined;
        try {
          await this.calls.apply(s);
        } catch (e) {
          this.calls.applyFailed(message(e));
        }
        await pause(applyEveryMs);
      }
    } finally {
      this.looping = false;
    }
  }

  private async save(): Promise<void> {
    const noted = this.edits;
    const next = plain(this.working as S);
    try {
      const result = await this.calls.saveChanges(this.base ?? next, next);
      this.base = result;
      const working = this.edits === noted;
      if (working) this.working = result;
      this.calls.saved(result, working);
    } catch (e) {
      this.calls.saveFailed(message(e));
    } finally {
      this.lastSaved = noted;
    }
  }
}
