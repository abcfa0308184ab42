// Orders answers that may arrive out of order: each request takes a number, and only the answer
// to the newest request counts.
export class Latest {
  private last = 0;
  next(): number {
    return ++this.last;
  }
  isLatest(n: number): boolean {
    return n === this.last;
  }
}
