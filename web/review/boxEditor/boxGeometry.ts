import type { EditorBox } from './redactionHistory';

export type Handle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';
export const HANDLES: readonly Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

/** A drawn box narrower or lower than this is a slip, not a box. */
export const MIN_BOX = 3;

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export type Rect = Pick<EditorBox, 'x' | 'y' | 'width' | 'height'>;

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

/** The zoom that fits the widest page into the area, never above 1. */
export function fitZoom(availableWidth: number, pages: readonly Pick<Size, 'width'>[]): number {
  const widest = Math.max(0, ...pages.map((p) => p.width));
  if (!(availableWidth > 0) || !(widest > 0)) return 1;
  return Math.min(1, availableWidth / widest);
}

/** A pointer position inside a page's shown rectangle, in the page's display pixels, clamped to the page. */
export function toPagePoint(offset: Point, shown: Size, page: Size): Point {
  const scale = (value: number, shownLength: number, length: number) => (shownLength > 0 ? clamp((value * length) / shownLength, 0, length) : 0);
  return { x: scale(offset.x, shown.width, page.width), y: scale(offset.y, shown.height, page.height) };
}

/** The rectangle spanned by two points, whichever way the pointer went. */
export function spanRect(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) };
}

export const isDrawnBox = (rect: Rect) => rect.width >= MIN_BOX && rect.height >= MIN_BOX;

export function moveRect(pressed: Rect, shift: Point, page: Size): Rect {
  return {
    ...pressed,
    x: clamp(pressed.x + shift.x, 0, Math.max(0, page.width - pressed.width)),
    y: clamp(pressed.y + shift.y, 0, Math.max(0, page.height - pressed.height)),
  };
}

/** Moves the edges the handle names; dragging an edge past its opposite flips the box. */
export function resizeRect(pressed: Rect, handle: Handle, shift: Point, page: Size): Rect {
  let left = pressed.x;
  let right = pressed.x + pressed.width;
  let top = pressed.y;
  let bottom = pressed.y + pressed.height;
  if (handle.includes('w')) left = clamp(left + shift.x, 0, page.width);
  if (handle.includes('e')) right = clamp(right + shift.x, 0, page.width);
  if (handle.includes('n')) top = clamp(top + shift.y, 0, page.height);
  if (handle.includes('s')) bottom = clamp(bottom + shift.y, 0, page.height);
  return {
    x: Math.min(left, right),
    y: Math.min(top, bottom),
    width: Math.abs(right - left),
    height: Math.abs(bottom - top),
  };
}

export const sameRect = (a: Rect, b: Rect) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

/** Where a handle sits, as fractions of the box: the corners and the edge midpoints. */
export function handleAnchor(handle: Handle): Point {
  return {
    x: handle.includes('w') ? 0 : handle.includes('e') ? 1 : 0.5,
    y: handle.includes('n') ? 0 : handle.includes('s') ? 1 : 0.5,
  };
}
