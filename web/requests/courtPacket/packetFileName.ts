// The packet's file name, apart from its builder, so the page can say it without loading the builder.
type Text = string | null | undefined;

/** "article-78-packet-req-2026-0042.pdf"; an id with no letters or digits names "request". */
export function litigationPacketFileName(displayId: Text): string {
  const slug = (displayId ?? '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 60);
  return `article-78-packet-${slug === '' ? 'request' : slug}.pdf`;
}
