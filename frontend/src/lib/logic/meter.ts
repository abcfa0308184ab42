// The setup guide's sound meter: 24 segments, lit to the level, the last 30% in the warning colour.
export const segments = 24;
export const levelEveryMs = 100;
export const heardAbove = 0.05;

export function meter(level: number): { lit: boolean; warn: boolean }[] {
  const lit = Math.round(Math.min(Math.max(level, 0), 1) * segments);
  return Array.from({ length: segments }, (_, i) => ({ lit: i < lit, warn: (i + 0.5) / segments > 0.7 }));
}
