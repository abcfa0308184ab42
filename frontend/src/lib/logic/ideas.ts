// The ideas form's rules: when similar ideas are looked up, how a status reads, and the idea sent.
import type { Idea, IdeaCategory } from "../../dialogs/calls.ts";

export const similarDelayMs = 350;

const statuses: Record<string, string> = {
  review: "Under review",
  planned: "Planned",
  progress: "In progress",
  shipped: "Shipped",
  declined: "Not planned",
};

export const statusLabel = (status: string): string => statuses[status] ?? status;

// The words to look up for a title, or null when it is too short to be worth asking.
export function similarWords(title: string): string | null {
  const t = title.trim();
  return [...t].length >= 4 ? t : null;
}

export const canSendIdea = (title: string, problem: string): boolean => title.trim() !== "" && problem.trim() !== "";

// Choosing the chosen answer again clears it.
export const toggleOften = (current: string, id: string): string => (current === id ? "" : id);

export interface IdeaDraft {
  title: string;
  problem: string;
  answers: Record<number, string>;
  often: string;
  replyTo: string;
  public: boolean;
}

export function buildIdea(category: IdeaCategory, d: IdeaDraft): Idea {
  return {
    category: category.id,
    title: d.title.trim(),
    problem: d.problem.trim(),
    answers: (category.questions ?? []).map((_, i) => (d.answers[i] ?? "").trim()),
    often: d.often,
    replyTo: d.replyTo.trim(),
    public: d.public,
  };
}
