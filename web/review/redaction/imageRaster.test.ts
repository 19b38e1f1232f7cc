import { describe, expect, it, vi } from 'vitest';
import { nodeRasterPlatform } from './fixtures/nodeRasterPlatform';
import { TIFF_REFUSAL, rasterizeImage } from './imageRaster';
import { encodePng } from './png';
import type { RasterPlatform } from './rasterPlatform';

describe('rasterizeImage', () => {
  it('keeps a 3000 x 2000 picture at full size and shows it 1000 wide, height not rounded', async () => {
    const rgba = new Uint8Array(3000 * 2000 * 4).fill(255);
    rgba.set([10, 20, 30, 255], (1999 * 3000 + 2999) * 4);
    const page = await rasterizeImage(encodePng(3000, 2000, rgba), 'image/png', nodeRasterPlatform);
    expect({ ...page, rgba: undefined }).toEqual({ width: 3000, height: 2000, rgba: undefined, displayWidth: 1000, displayHeight: 2000 / 3, dpi: 72 });
    expect([...page.rgba.subarray(page.rgba.length - 4)]).toEqual([10, 20, 30, 255]);
  }, 60_000);

  it.each([
    ['by content type', new Uint8Array([1, 2, 3, 4]), 'image/tiff'],
    ['by its little-endian signature', new Uint8Array([0x49, 0x49, 0x2a, 0, 8, 0]), undefined],
    ['by its big-endian signature', new Uint8Array([0x4d, 0x4d, 0, 0x2a, 0, 8]), 'application/octet-stream'],
  ])('refuses a TIFF scan in words, %s', async (_case, bytes, type) => {
    const decodePicture = vi.fn();
    await expect(rasterizeImage(bytes, type, { ...nodeRasterPlatform, decodePicture })).rejects.toThrow(TIFF_REFUSAL);
    expect(decodePicture).not.toHaveBeenCalled();
  });

  it('fails on a zero-size picture or a missing surface, and releases the picture either way', async () => {
    const close = vi.fn();
    const picture = (width: number): RasterPlatform['decodePicture'] => async () => ({ source: {} as CanvasImageSource, width, height: 10, close });
    await expect(rasterizeImage(new Uint8Array(4), 'image/png', { ...nodeRasterPlatform, decodePicture: picture(0) })).rejects.toThrow('image decoded to zero size');
    await expect(rasterizeImage(new Uint8Array(4), 'image/png', { ...nodeRasterPlatform, decodePicture: picture(5), context2d: () => null })).rejects.toThrow(
      'could not get a 2D canvas context',
    );
    expect(close).toHaveBeenCalledTimes(2);
  });
});
