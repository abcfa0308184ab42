// Puts text on the clipboard from the page; a refusal surfaces as a rejected promise.
export async function copyText(text: string): Promise<void> {
  if (!navigator.clipboard) throw new Error("the clipboard isn't available");
  await navigator.clipboard.writeText(text);
}
