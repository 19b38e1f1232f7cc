import { describe, expect, it } from 'vitest';
import { decodeMimeWords, parseEml, parseMailbox, valuesFromEml } from './emailReader';

describe('the e-mail reader', () => {
  it.each([
    ['encoded name with address', '=?UTF-8?B?Sm9zw6kgw4FsdmFyZXo=?= <jose@example.org>', { name: 'José Álvarez', email: 'jose@example.org' }],
    ['Q-encoded quoted name', '"=?utf-8?q?Ren=C3=A9e_Smith?=" <renee@example.org>', { name: 'Renée Smith', email: 'renee@example.org' }],
    ['address only', 'pat@example.org', { email: 'pat@example.org' }],
    ['bare address in brackets', '<pat@example.org>', { email: 'pat@example.org' }],
    ['quoted name equal to the address', '"pat@example.org" <pat@example.org>', { email: 'pat@example.org' }],
    ['single-quoted name', "'Pat Doe' <pat@example.org>", { name: 'Pat Doe', email: 'pat@example.org' }],
    ['no address at all', 'Pat Doe', {}],
    ['two at-signs', 'Pat <pat@@example.org>', { name: 'Pat' }],
    ['empty', '   ', {}],
  ])('reads a From header: %s', (_case, header, expected) => {
    expect(parseMailbox(header)).toEqual(expected);
  });

  it.each([
    ['UTF-8 Base64', '=?UTF-8?B?0J/RgNC40LLQtdGC?=', 'Привет'],
    ['UTF-8 Q with underscores', '=?utf8?Q?caf=C3=A9_menus?=', 'café menus'],
    ['ISO-8859-1 through the platform decoder', '=?ISO-8859-1?Q?Caf=E9?=', 'Café'],
    ['windows-1252 smart quotes', '=?windows-1252?Q?=93minutes=94?=', '\u201cminutes\u201d'],
    ['an unknown charset stays as written', '=?x-made-up?Q?abc?=', '=?x-made-up?Q?abc?='],
    ['bad Base64 stays as written', '=?UTF-8?B?***?=', '=?UTF-8?B?***?='],
    ['invalid UTF-8 bytes stay as written', '=?UTF-8?Q?=FF?=', '=?UTF-8?Q?=FF?='],
    ['whitespace between adjacent words is kept', '=?UTF-8?Q?a?= =?UTF-8?Q?b?=', 'a b'],
  ])('decodes encoded words: %s', (_case, text, expected) => {
    expect(decodeMimeWords(text)).toBe(expected);
  });

  it('unfolds headers, lets the first occurrence win and trims the body', () => {
    const mail = parseEml(
      'From: Pat <pat@example.org>\r\nSubject: Police\r\n  overtime\r\n\trecords\r\nSubject: second\r\nDate: Tue, 4 Mar 2025 04:30:00 +0000\r\n\r\n\r\n  All of 2024.  \r\n',
    );
    expect(mail).toEqual({
      from: { name: 'Pat', email: 'pat@example.org' },
      subject: 'Police overtime records',
      date: 'Tue, 4 Mar 2025 04:30:00 +0000',
      body: 'All of 2024.',
    });
  });

  it('reads no headers from a text without a blank line', () => {
    const text = 'From: pat@example.org\nSubject: records\nplease send the minutes';
    expect(parseEml(text)).toEqual({ from: {}, subject: null, date: null, body: text });
    expect(valuesFromEml(parseEml(text), 'America/New_York')).toEqual({ sourceText: text });
  });

  it('reads the text part of a multipart message with its transfer encoding undone', () => {
    const mail = parseEml(
      [
        'From: a@example.org',
        'Content-Type: multipart/alternative; boundary="xyz"',
        '',
        '--xyz',
        'Content-Type: text/plain; charset=iso-8859-1',
        'Content-Transfer-Encoding: quoted-printable',
        '',
        'Caf=E9 inspection reports, =',
        'all of 2024.',
        '--xyz',
        'Content-Type: text/html',
        '',
        '<p>Café</p>',
        '--xyz--',
      ].join('\n'),
    );
    expect(mail.body).toBe('Café inspection reports, all of 2024.');
  });

  it('fills requester, request text and the arrival in the tenant zone', () => {
    const mail = parseEml('From: =?UTF-8?Q?Jos=C3=A9?= <jose@example.org>\nSubject: Minutes\nDate: Mon, 3 Mar 2025 23:30:00 -0800\n\nBoard minutes for May.');
    // 23:30 in the sender's zone is the next morning in New York
    expect(valuesFromEml(mail, 'America/New_York')).toEqual({
      requesterName: 'José',
      requesterEmail: 'jose@example.org',
      sourceText: 'Minutes\n\nBoard minutes for May.',
      arrivalDate: '2025-03-04',
      arrivalTime: '02:30',
    });
    const undated = valuesFromEml(parseEml('Subject: x\nDate: sometime last week\n\nbody'), 'America/New_York');
    expect(undated).toEqual({ sourceText: 'x\n\nbody' });
  });
});
