// Type-only imports and exports beside the ones that stay.
import type { A } from './a';
import type B from './b';
import type * as C from './c';
import { type D, e, type F as G } from './d';
import { type, type as } from './e';
import { type as as } from './f';
import type from './g';
import type from from './h';
import from from './i';
import def, { named } from './j';
import * as ns from './k';
import './side-effect';
import json from './data.json' with { type: 'json' };
export type { A };
export type * from './l';
export type * as M from './m';
export type N = number;
export interface O {}
export { type P, q };
export { r as s } from './n';
export * from './o';
export * as t from './p';
export const u: number = 1;
export default class<T> {}
export as namespace Global;
const lazy = await import('./q');
const meta = import.meta.url;
