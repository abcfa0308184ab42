// The problem report's texts: the areas, the reply-to check, the composed report and the words
// that say when a crash happened.

export const areas = [
  { id: "keyboard", label: "Keyboard and connection" },
  { id: "audio", label: "Audio and the equaliser" },
  { id: "alerts", label: "Alerts, webhooks and agents" },
  { id: "crash", label: "It closed unexpectedly" },
  { id: "other", label: "Something else" },
] as const;

export const areaLabel = (id: string): string => areas.find((a) => a.id === id)?.label ?? id;

// The area the dialog opens on: its opener's, else the one last used, else the keyboard.
export function openingArea(given: string | undefined, stored: string | null): string {
  const known = (id: string | null | undefined) => !!id && areas.some((a) => a.id === id);
  if (known(given)) return given!;
  return known(stored) ? stored! : "keyboard";
}

// One or more characters, an at sign, one or more, a dot and one or more, once trimmed.
export const replyToOK = (address: string): boolean => /^.+@.+\..+$/s.test(address.trim());

export const canSend = (o: { crash: boolean; description: string; replyTo: string }): boolean =>
  (o.crash || o.description.trim() !== "") && replyToOK(o.replyTo);

export function composeReport(o: { area: string; description: string; replyTo: string; diagnostics?: string }): string {
  const parts = [areaLabel(o.area), o.description.trim(), `Reply to: ${o.replyTo.trim()}`];
  if (o.diagnostics !== undefined) parts.push(o.diagnostics);
  return parts.join("\n\n");
}

export const emailSubject = (area: string): string => `glintry Pro: ${areaLabel(area)}`;

const dayNumber = (d: Date) => Math.round(new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime() / 86_400_000);

// "today", "yesterday" or "on Tuesday" by calendar days, then " at " and the local time in lower
// case ("today at 9:05 am").
export function crashWhen(at: Date, now: Date, locale?: string): string {
  const days = dayNumber(now) - dayNumber(at);
  const day = days === 0 ? "today" : days === 1 ? "yesterday" : `on ${at.toLocaleDateString("en-AU", { weekday: "long" })}`;
  const time = at.toLocaleTimeString(locale, { hour: "numeric", minute: "2-digit" }).toLowerCase();
  return `${day} at ${time}`;
}

export function crashLine(crash: { at: string; version: string }, now: Date, locale?: string): string {
  const at = new Date(crash.at);
  const when = Number.isNaN(at.getTime()) ? "" : ` ${crashWhen(at, now, locale)}`;
  return `glintry Pro ${crash.version} closed unexpectedly${when}`;
}
