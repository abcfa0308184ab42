// Draws a frame as a small picture on a canvas element (a Svelte action).
import { cellColour, thumbCell, type Canvas, type Frame } from "../../lib/logic/scenemaker.ts";

export interface ThumbArgs {
  canvas: Canvas;
  frame: Frame;
  colours: string[];
}

function draw(el: HTMLCanvasElement, a: ThumbArgs): void {
  const size = thumbCell(a.canvas);
  el.width = a.canvas.cols * size;
  el.height = a.canvas.rows * size;
  const g = el.getContext("2d");
  if (!g) return;
  g.clearRect(0, 0, el.width, el.height);
  a.frame.forEach((v, i) => {
    if (!a.canvas.paintable[i]) return;
    g.fillStyle = v >= 0 ? cellColour(v, a.colours) : "#3a3f44";
    g.fillRect((i % a.canvas.cols) * size, Math.floor(i / a.canvas.cols) * size, size, size);
  });
}

export function thumb(el: HTMLCanvasElement, a: ThumbArgs) {
  draw(el, a);
  return { update: (next: ThumbArgs) => draw(el, next) };
}
