// A picture at its full decoded size, shown at most 1000 CSS pixels wide.
import { RedactionError, type PageRaster } from './pageRaster';
import { readPixels, requireContext, type RasterPlatform, browserRasterPlatform } from './rasterPlatform';

const DISPLAY_CAP = 1000;

// The web view decodes no TIFF; a scan in TIFF is refused in words rather than failing
// somewhere inside the decoder.
export const TIFF_REFUSAL = 'TIFF pictures cannot be blacked out here — save the scan as PDF or PNG and redact that copy';

function isTiff(bytes: Uint8Array, contentType: string): boolean {
  const sig = Array.from(bytes.subarray(0, 4)).join(',');
  return /^image\/tiff?$/i.test(contentType.trim()) || sig === '73,73,42,0' || sig === '77,77,0,42';
}

export async function rasterizeImage(bytes: Uint8Array<ArrayBuffer>, contentType: string | undefined, platform: RasterPlatform = browserRasterPlatform): Promise<PageRaster> {
  const hint = contentType || 'application/octet-stream';
  if (isTiff(bytes, hint)) throw new RedactionError(TIFF_REFUSAL);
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
