// Whether pasted text is settings to import: a web address with a query holding "=", a line that
// starts "key =", or JSON.

const addressWithQuery = /^https?:\/\/[^\s?]*\?\S*=/i;
const keyLine = /^[A-Za-z0-9_-]+\s*=/;

export function looksLikeImport(text: string): boolean {
  const t = text.trim();
  if (t.startsWith("{")) return true;
  return t.split(/\r?\n/).some((raw) => {
    const line = raw.trim();
    return addressWithQuery.test(line) || keyLine.test(line);
  });
}
