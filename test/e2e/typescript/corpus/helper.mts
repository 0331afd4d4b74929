export interface Box { value: number }
export type Other = string;
export function helper(n: number): number { return n * 10; }
