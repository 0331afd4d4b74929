// An ES module: type-only imports and exports go, values stay.
import type { Shape } from './declarations';
import type * as Everything from './declarations';
import type Default from './nothing';
import { type Box, helper, type Other as Renamed } from './helper.mts';
import * as ns from './helper.mts';

export interface Point { x: number; y: number }
export type { Box };
export { type Renamed };
export const origin: Point = { x: 0, y: 0 };
export default function area(p: Point): number { return p.x * p.y; }
export abstract class Figure { abstract draw(): string; name: string = 'figure'; }
export declare const declared: number;
export function overloaded(a: string): string;
export function overloaded(a: any): any { return a; }

const b: Box = { value: 2 };
console.log(helper(3), ns.helper(4), b.value, area({ x: 2, y: 5 }), origin, overloaded('o'));
