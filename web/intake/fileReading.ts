// The plain reader of a dropped file: the sender, subject, date and body of an e-mail, or
// the text of a PDF (its text layer, else text recognition for a scan).
import { emlText, parseEml, valuesFromEml, type ExtractedIntakeValues } from './emailReader';
import type { IntakePrefill } from './newRequest';
import { ocrIntakeFile } from './ocrExchange';
import { readPdfTextLayer, type PdfTextLayer } from './pdfText';
import { cutToHandoff } from './readableText';

export type { ExtractedIntakeValues };

export function looksLikePdf(file: { name: string; type: string }): boolean {
  return file.type === 'application/pdf' || file.name.trim().toLowerCase().endsWith('.pdf');
}

export function looksLikeEml(file: { name: string; type: string }): boolean {
  return file.type === 'message/rfc822' || file.name.trim().toLowerCase().endsWith('.eml');
}

export interface ReadingDependencies {
  pdfText: (file: Blob) => Promise<PdfTextLayer>;
  ocr: (file: Blob) => Promise<string>;
}

export const defaultReadingDependencies: ReadingDependencies = {
  pdfText: (file) => readPdfTextLayer(file),
  ocr: (file) => ocrIntakeFile(file),
};

/**
 * What could be read for the form. A blank or broken text layer falls through to
 * recognition, whose failures are the caller's to report; a document without pages has
 * nothing to recognise. Files of other kinds give nothing.
 */
export async function readIntakeFile(file: File, timeZone: string, deps: ReadingDependencies = defaultReadingDependencies): Promise<ExtractedIntakeValues> {
  if (looksLikePdf(file)) {
    let layer: PdfTextLayer | undefined;
    try {
      layer = await deps.pdfText(file);
    } catch {
      layer = undefined;
    }
    let text = layer?.text ?? '';
    if (text.trim() === '' && layer?.pageCount !== 0) text = await deps.ocr(file);
    const trimmed = cutToHandoff(text.trim());
    return trimmed === '' ? {} : { sourceText: trimmed };
  }
  if (looksLikeEml(file)) return valuesFromEml(parseEml(emlText(new Uint8Array(await file.arrayBuffer()))), timeZone);
  return {};
}

/** The form fields the read values replace. */
export function readingPrefill(values: ExtractedIntakeValues): IntakePrefill {
  return {
    ...(values.requesterName !== undefined ? { requesterName: values.requesterName } : {}),
    ...(values.requesterEmail !== undefined ? { requesterEmail: values.requesterEmail } : {}),
    ...(values.sourceText !== undefined ? { sourceText: values.sourceText } : {}),
    ...(values.arrivalDate !== undefined ? { receivedDate: values.arrivalDate } : {}),
    ...(values.arrivalTime !== undefined ? { receivedTime: values.arrivalTime } : {}),
  };
}
