import { describe, expect, it, vi } from 'vitest';
import { nodeRasterPlatform } from './fixtures/nodeRasterPlatform';
import { writeTiff, tiffPage } from './fixtures/tiffFixture';
import { rasterizeImage, rasterizeImagePages } from './imageRaster';
import { encodePng } from './png';
import type { RasterPlatform } from './rasterPlatform';

describe('rasterizeImage', () => {
  it('keeps a 3000 x 2000 picture at full size and shows it 1000 wide, height not rounded', async () => {
    const rgba = new Uint8Array(3000 * 2000 * 4).fill(255);
    rgba.set([10, 20, 30, 255], (1999 * 3000 + 2999) * 4);
    const page = await rasterizeImage(encodePng(3000, 2000, rgba), 'image/png', nodeRasterPlatform);
    expect({ ...page, rgba: undefined }).toEqual({ width: 3000, height: 2000, rgba: undefined, displayWidth: 1000, displayHeight: 2000 / 3, dpi: 72 });
    expect([...page.rgba.subarray(page.rgba.length - 4)]).toEqual([10, 20, 30, 255]);
  }, 300_000);

  it.each<[string, 'II' | 'MM', string | undefined]>([
    ['little-endian, found by its signature', 'II', undefined],
    ['big-endian, named by its content type', 'MM', 'image/tiff'],
  ])('decodes every page of a TIFF without the platform decoder, %s', async (_case, order, type) => {
    const bytes = writeTiff([tiffPage(4, 3, [255, 255, 255], { x: 1, y: 1, w: 2, h: 1, rgb: [200, 0, 0] }), tiffPage(2, 5, [0, 0, 255])], order);
    const decodePicture = vi.fn();
    const pages = await rasterizeImagePages(bytes, type, { ...nodeRasterPlatform, decodePicture });
    expect(decodePicture).not.toHaveBeenCalled();
    expect(pages.map((p) => [p.width, p.height, p.displayWidth, p.displayHeight, p.dpi])).toEqual([
      [4, 3, 4, 3, 72],
      [2, 5, 2, 5, 72],
    ]);
    const pixel = (i: number, x: number, y: number) => [
      ...(pages[i]?.rgba.subarray((y * (pages[i]?.width ?? 0) + x) * 4, (y * (pages[i]?.width ?? 0) + x) * 4 + 4) ?? []),
    ];
    expect(pixel(0, 0, 0)).toEqual([255, 255, 255, 255]);
    expect(pixel(0, 2, 1)).toEqual([200, 0, 0, 255]);
    expect(pixel(1, 1, 4)).toEqual([0, 0, 255, 255]);
    // the single-page call gives the first page
    expect((await rasterizeImage(bytes, type, nodeRasterPlatform)).width).toBe(4);
  });

  it('refuses a TIFF whose page chain loops or runs past its bytes, or that is too large, before decoding', async () => {
    const looped = writeTiff([tiffPage(2, 2, [0, 0, 0])]);
    const view = new DataView(looped.buffer);
    const firstPage = view.getUint32(4, true);
    view.setUint32(firstPage + 2 + 9 * 12, firstPage, true);
    await expect(rasterizeImagePages(looped, 'image/tiff')).rejects.toThrow('this TIFF picture is damaged: its pages cannot be read');
    const cut = writeTiff([tiffPage(2, 2, [0, 0, 0])]).slice(0, 20);
    await expect(rasterizeImagePages(cut, 'image/tiff')).rejects.toThrow('this TIFF picture is damaged');
    // pages that claim more pixels than can be held are refused before any is decoded
    const huge = writeTiff([tiffPage(2, 2, [0, 0, 0])]);
    const hugeView = new DataView(huge.buffer);
    const dir = hugeView.getUint32(4, true);
    hugeView.setUint32(dir + 2 + 8, 20_000, true);
    hugeView.setUint32(dir + 2 + 12 + 8, 20_000, true);
    await expect(rasterizeImagePages(huge, 'image/tiff')).rejects.toThrow('this TIFF picture is too large to black out here');
  });

  it('fails on a zero-size picture or a missing surface, and releases the picture either way', async () => {
    const close = vi.fn();
    const picture =
      (width: number): RasterPlatform['decodePicture'] =>
      async () => ({ source: {} as CanvasImageSource, width, height: 10, close });
    await expect(rasterizeImage(new Uint8Array(4), 'image/png', { ...nodeRasterPlatform, decodePicture: picture(0) })).rejects.toThrow(
      'image decoded to zero size',
    );
    await expect(rasterizeImage(new Uint8Array(4), 'image/png', { ...nodeRasterPlatform, decodePicture: picture(5), context2d: () => null })).rejects.toThrow(
      'could not get a 2D canvas context',
    );
    expect(close).toHaveBeenCalledTimes(2);
  });
});
