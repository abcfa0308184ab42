// The service methods the dialogs call, typed by the generated description of the bridge, and the
// idea form's records, which the service passes on from the market unread.
import { call } from "../lib/bridge.ts";
import type * as w from "../lib/wire.ts";

export type { CrashSeen, Diagnostics, FindInfo, Idea, ProblemReport, Shared } from "../lib/wire.ts";
export type ShareRequest = w.Share;
export type ShareForm = Pick<w.Share, "type" | "name" | "description" | "version" | "licence"> & Partial<w.Share>;
export type Item = w.Item;

// What the Idea dialog reads of the site's form and search answers. The service hands both on
// unread (a key it doesn't know passes, a missing one stays missing, a missing "ideas" is null),
// so no record of its own describes them and they are written here.
export interface IdeaQuestion {
  q: string;
  hint: string;
  long: boolean;
}

export interface IdeaCategory {
  id: string;
  name: string;
  for: string;
  questions: IdeaQuestion[] | null;
}

export interface IdeaForm {
  categories: IdeaCategory[];
  often: Record<string, string>;
}

export interface SimilarIdea {
  id: number;
  title: string;
  categoryName: string;
  votes: number;
  status: string;
}

// A failed call's message, shown unchanged.
export const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export const dialogApi = {
  findStart: () => call("FindStart"),
  findLight: (led: number) => call("FindLight", led),
  findStop: () => call("FindStop"),
  saveMap: (rows: number[][]) => call("SaveMap", rows),
  diagnostics: () => call("Diagnostics"),
  supportAddress: () => call("SupportAddress"),
  sendReport: (r: w.ProblemReport) => call("SendReport", r),
  openEmail: (subject: string, body: string) => call("OpenEmail", subject, body),
  // The market's own form and search answers, handed on as the market wrote them.
  ideaForm: () => call("IdeaForm") as Promise<IdeaForm>,
  similarIdeas: (words: string) => call("SimilarIdeas", words) as Promise<SimilarIdea[] | null>,
  sendIdea: (idea: w.Idea) => call("SendIdea", idea),
  openIdeas: (id: number) => call("OpenIdeas", id),
  // The form sends what the user chose and leaves the rest of the request out: the service reads a
  // missing key as empty and fills it in (the id from the name, the author from the login), which
  // the generated record, written whole, cannot say.
  shareItem: (r: ShareForm) => call("ShareItem", r as w.Share),
  saveItem: (item: w.Item) => call("SaveItem", item),
  itemText: (item: w.Item) => call("ItemText", item),
  openPublish: () => call("OpenPublish"),
  retry: () => call("Retry"),
  level: () => call("Level"),
  notices: () => call("Notices"),
};
