// The service methods the dialogs call, typed, and the records they carry as the service writes
// them.
import type { Method } from "../lib/api.ts";
import { call } from "../lib/bridge.ts";

export interface FindInfo {
  keyboard: string;
  leds: number;
  names?: string[];
}

export interface Diagnostics {
  text: string;
  removed: number;
  summary: string[];
}

export interface CrashSeen {
  at: string;
  version: string;
  error: string;
}

export interface ProblemReport {
  area: string;
  message: string;
  replyTo: string;
  report: string;
}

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

export interface Idea {
  category: string;
  title: string;
  problem: string;
  answers: string[];
  often: string;
  replyTo: string;
  public: boolean;
}

export interface SimilarIdea {
  id: number;
  title: string;
  categoryName: string;
  votes: number;
  status: string;
}

export interface ShareRequest {
  type: string;
  rules?: string[];
  name: string;
  description: string;
  version: string;
  licence: string;
}

export interface Item {
  id: string;
  name: string;
  type: string;
  [key: string]: unknown;
}

export interface Shared {
  item: Item;
  notes: string[] | null;
}

// A failed call's message, shown unchanged.
export const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));

const c = <T>(m: Method, ...args: unknown[]) => call<T>(m, ...args);

export const dialogApi = {
  findStart: () => c<FindInfo>("FindStart"),
  findLight: (led: number) => c<void>("FindLight", led),
  findStop: () => c<void>("FindStop"),
  saveMap: (rows: number[][]) => c<void>("SaveMap", rows),
  diagnostics: () => c<Diagnostics>("Diagnostics"),
  supportAddress: () => c<string>("SupportAddress"),
  sendReport: (r: ProblemReport) => c<string>("SendReport", r),
  openEmail: (subject: string, body: string) => c<void>("OpenEmail", subject, body),
  ideaForm: () => c<IdeaForm>("IdeaForm"),
  similarIdeas: (words: string) => c<SimilarIdea[] | null>("SimilarIdeas", words),
  sendIdea: (idea: Idea) => c<{ id: number; claim: string }>("SendIdea", idea),
  openIdeas: (id: number) => c<void>("OpenIdeas", id),
  shareItem: (r: ShareRequest) => c<Shared>("ShareItem", r),
  saveItem: (item: Item) => c<string>("SaveItem", item),
  itemText: (item: Item) => c<string>("ItemText", item),
  openPublish: () => c<void>("OpenPublish"),
  retry: () => c<void>("Retry"),
  level: () => c<number>("Level"),
  notices: () => c<string>("Notices"),
};
