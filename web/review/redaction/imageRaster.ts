// A picture at its full decoded size, shown at most 1000 CSS pixels wide.
import type { PageRaster } from './pageRaster';
import { readPixels, requireContext, type RasterPlatform, browserRasterPlatform } from './rasterPlatform';
import { isTiff, rasterizeTiff } from './tiffRaster';

const DISPLAY_CAP = 1000;

/** Every page of a picture: one, or each page of a multi-page TIFF. */
export async function rasterizeImagePages(
  bytes: Uint8Array<ArrayBuffer>,
  contentType: string | undefined,
  platform: RasterPlatform = browserRasterPlatform,
): Promise<PageRaster[]> {
  if (isTiff(bytes, contentType || '')) return rasterizeTiff(bytes);
  return [await rasterizeImage(bytes, contentType, platform)];
}

/** One picture page (a TIFF's first). */
export async function rasterizeImage(
  bytes: Uint8Array<ArrayBuffer>,
  contentType: string | undefined,
  platform: RasterPlatform = browserRasterPlatform,
): Promise<PageRaster> {
  const hint = contentType || 'application/octet-stream';
  if (isTiff(bytes, hint)) {
    const [page] = await rasterizeTiff(bytes);
    if (!page) throw new Error('image decoded to zero size');
    return page;
  }
  const picture = await platform.decodePicture(bytes, hint);
  try {
    const { width, height } = picture;
    if (!(width > 0) || !(height > 0)) throw new Error('image decoded to zero size');
    const ctx = requireContext(platform, width, height);
    ctx.drawImage(picture.source, 0, 0);
    const displayWidth = Math.min(width, DISPLAY_CAP);
    return { width, height, rgba: readPixels(ctx, width, height), displayWidth, displayHeight: (height * displayWidth) / width, dpi: 72 };
  } finally {
    picture.close();
  }
}
