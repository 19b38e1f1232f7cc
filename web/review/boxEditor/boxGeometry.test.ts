import { describe, expect, it } from 'vitest';
import { fitZoom, isDrawnBox, moveRect, resizeRect, spanRect, toPagePoint, type Handle, type Point, type Rect } from './boxGeometry';

const PAGE = { width: 200, height: 100 };
const BOX: Rect = { x: 50, y: 20, width: 40, height: 30 };

describe('box geometry', () => {
  it.each<[string, number, number[], number]>([
    ['a wide page shrinks to the area', 500, [1000, 600], 0.5],
    ['never above 1', 2000, [1000], 1],
    ['no measurable area', 0, [1000], 1],
    ['no pages', 500, [], 1],
  ])('zoom: %s', (_name, available, widths, zoom) => {
    expect(
      fitZoom(
        available,
        widths.map((width) => ({ width })),
      ),
    ).toBe(zoom);
  });

  it.each<[string, Point, Point]>([
    ['scales the shown position to display pixels', { x: 50, y: 25 }, { x: 100, y: 50 }],
    ['clamps outside the page', { x: -10, y: 400 }, { x: 0, y: 100 }],
  ])('pointer: %s', (_name, offset, point) => {
    expect(toPagePoint(offset, { width: 100, height: 50 }, PAGE)).toEqual(point);
  });

  it('spans a draft from either corner; a slip under 3 pixels is no box', () => {
    expect(spanRect({ x: 30, y: 40 }, { x: 10, y: 5 })).toEqual({ x: 10, y: 5, width: 20, height: 35 });
    expect(isDrawnBox(spanRect({ x: 0, y: 0 }, { x: 2, y: 50 }))).toBe(false);
    expect(isDrawnBox(spanRect({ x: 0, y: 0 }, { x: 3, y: 3 }))).toBe(true);
  });

  it.each<[string, Point, Rect]>([
    ['follows the pointer', { x: 10, y: -5 }, { x: 60, y: 15, width: 40, height: 30 }],
    ['stops at the right and bottom edges with its size kept', { x: 500, y: 500 }, { x: 160, y: 70, width: 40, height: 30 }],
    ['stops at the left and top edges', { x: -500, y: -500 }, { x: 0, y: 0, width: 40, height: 30 }],
  ])('move %s', (_name, shift, result) => {
    expect(moveRect(BOX, shift, PAGE)).toEqual(result);
  });

  it('pins a box wider than its page to the left edge', () => {
    expect(moveRect({ x: 0, y: 0, width: 300, height: 10 }, { x: 20, y: 0 }, PAGE).x).toBe(0);
  });

  it.each<[Handle, Point, Rect]>([
    ['se', { x: 10, y: 5 }, { x: 50, y: 20, width: 50, height: 35 }],
    ['nw', { x: -10, y: -5 }, { x: 40, y: 15, width: 50, height: 35 }],
    ['n', { x: 99, y: -100 }, { x: 50, y: 0, width: 40, height: 50 }],
    ['e', { x: -60, y: 0 }, { x: 30, y: 20, width: 20, height: 30 }],
    ['e', { x: -40, y: 0 }, { x: 50, y: 20, width: 0, height: 30 }],
    ['w', { x: 500, y: 0 }, { x: 90, y: 20, width: 110, height: 30 }],
    ['s', { x: 0, y: 80 }, { x: 50, y: 20, width: 40, height: 80 }],
  ])('resize with %s by %o', (handle, shift, result) => {
    expect(resizeRect(BOX, handle, shift, PAGE)).toEqual(result);
  });
});
