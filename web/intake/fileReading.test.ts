import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { readFileForDraft } from './intakeDraft';
import { looksLikeEml, looksLikePdf, readIntakeFile, readingPrefill, type ReadingDependencies } from './fileReading';

const file = (body: string, name: string, type = '') => new File([body], name, { type });

function deps(overrides: Partial<ReadingDependencies> = {}): ReadingDependencies {
  return { pdfText: async () => ({ text: '  typed letter text  ', pageCount: 1 }), ocr: vi.fn(async () => 'recognised'), ...overrides };
}

describe('the plain reader', () => {
  it.each([
    [{ name: 'a.pdf', type: '' }, true, false],
    [{ name: ' LETTER.PDF ', type: '' }, true, false],
    [{ name: 'scan', type: 'application/pdf' }, true, false],
    [{ name: 'mail.EML', type: '' }, false, true],
    [{ name: 'mail', type: 'message/rfc822' }, false, true],
    [{ name: 'notes.txt', type: 'text/plain' }, false, false],
  ])('tells the file kinds apart: %o', (f, pdf, eml) => {
    expect([looksLikePdf(f), looksLikeEml(f)]).toEqual([pdf, eml]);
  });

  it('takes a PDF\u2019s text layer, trimmed, without recognition', async () => {
    const d = deps();
    expect(await readIntakeFile(file('%PDF', 'a.pdf'), 'America/New_York', d)).toEqual({ sourceText: 'typed letter text' });
    expect(d.ocr).not.toHaveBeenCalled();
  });

  it('recognises a scan or a broken PDF, and reports recognition failures', async () => {
    for (const pdfText of [async () => ({ text: ' \n ', pageCount: 2 }), async () => Promise.reject(new Error('broken'))])
      expect(await readIntakeFile(file('%PDF', 'a.pdf'), 'UTC', deps({ pdfText }))).toEqual({ sourceText: 'recognised' });
    expect(await readIntakeFile(file('%PDF', 'a.pdf'), 'UTC', deps({ pdfText: async () => ({ text: '', pageCount: 1 }), ocr: async () => '  ' }))).toEqual({});
    await expect(
      readIntakeFile(
        file('%PDF', 'a.pdf'),
        'UTC',
        deps({ pdfText: async () => ({ text: '', pageCount: 1 }), ocr: async () => Promise.reject(new Error('OCR failed')) }),
      ),
    ).rejects.toThrow('OCR failed');
  });

  it('does not send a document without pages to recognition', async () => {
    const d = deps({ pdfText: async () => ({ text: '', pageCount: 0 }) });
    expect(await readIntakeFile(file('%PDF', 'empty.pdf'), 'UTC', d)).toEqual({});
    expect(d.ocr).not.toHaveBeenCalled();
  });

  it('reads an 8-bit body in the charset the message declares, for the form and for a draft', async () => {
    const bytes = readFileSync(join(import.meta.dirname, '../../testdata/intake/latin1-8bit.eml'));
    const mail = new File([bytes], 'solicitud.eml');
    const values = await readIntakeFile(mail, 'America/New_York', deps());
    expect(values.requesterName).toBe('María Pérez');
    expect(values.sourceText).toBe('Solicitud de registros\n\nSolicito el informe de la inspección del café «El Niño», calle Mayor 12.\nGracias, María');
    expect(await readFileForDraft(mail)).toContain('inspección del café «El Niño»');
    // bytes that are UTF-8 are read as UTF-8, whatever the header says
    const utf8 = file('Content-Type: text/plain; charset=ISO-8859-1\n\nZoë', 'utf8.eml');
    expect((await readIntakeFile(utf8, 'America/New_York', deps())).sourceText).toBe('Zoë');
  });

  it('fills from an e-mail and reads nothing from other files', async () => {
    const eml = 'From: "Dana Smith" <dana@example.org>\r\nSubject: Plow routes\r\nDate: Fri, 14 Mar 2025 16:05:00 +0000\r\n\r\nThe 2024 maps.\r\n';
    const values = await readIntakeFile(file(eml, 'req.eml'), 'America/New_York', deps());
    expect(readingPrefill(values)).toEqual({
      requesterName: 'Dana Smith',
      requesterEmail: 'dana@example.org',
      sourceText: 'Plow routes\n\nThe 2024 maps.',
      receivedDate: '2025-03-14',
      receivedTime: '12:05',
    });
    expect(await readIntakeFile(file('hello', 'notes.txt', 'text/plain'), 'UTC', deps())).toEqual({});
  });
});
