// The released files of the status page and the release-review link: downloads, and
// outside links to records kept in another system, marked as such.
import type { ReleaseFile } from './portalClient';
import { portalText, type PortalLocale } from './portalStrings';

const NEW_CONTEXT = { target: '_blank', rel: 'noopener noreferrer' } as const;

export function ReleasedFileList({ files, locale }: { files: readonly ReleaseFile[]; locale: PortalLocale }) {
  return (
    <ul className="rr-files">
      {files.map((f) =>
        f.external ? (
          <li key={f.fileId} className="rr-external">
            <a href={f.url} {...NEW_CONTEXT}>
              {f.name}
            </a>{' '}
            <span className="rr-external-tag">{portalText(locale, 'release.external.label')}</span>{' '}
            <span className="rr-external-note">{portalText(locale, 'release.external.note')}</span>
          </li>
        ) : (
          <li key={f.fileId}>
            <a href={f.url} {...NEW_CONTEXT} download={f.name}>
              {f.name}
            </a>
          </li>
        ),
      )}
    </ul>
  );
}
