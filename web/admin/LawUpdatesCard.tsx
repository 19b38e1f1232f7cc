import type { PackPin, PinnedChangelogEntry } from '../deadlines/packTypes';
import { packPinStatus, pinLabel } from '../deadlines/statutePack';
import { Banner, StatusPill } from '../kit';

export interface LawUpdatesCardProps {
  /** The tenant's `statutePackId` and `statutePackVersion`. */
  pin: PackPin;
}

function ChangelogList({ entries }: { entries: readonly PinnedChangelogEntry[] }) {
  return (
    <ul className="law-updates-list">
      {entries.map((entry) => (
        <li className="law-updates-entry" key={`${entry.version}-${entry.date}`}>
          <span className="law-updates-date mono">{entry.date}</span>
          {entry.isCurrentPin && (
            <>
              {' '}
              <StatusPill state="ok" size="sm" label="In use now" />
            </>
          )}
          <p className="law-updates-summary">{entry.summary}</p>
        </li>
      ))}
    </ul>
  );
}

/** Which version of the law the agency's deadlines use, what changed up to it, and what is coming. */
export function LawUpdatesCard({ pin }: LawUpdatesCardProps) {
  const status = packPinStatus(pin);
  return (
    <section className="card card-pad law-updates" aria-labelledby="law-updates-heading">
      <h2 id="law-updates-heading">Law updates</h2>
      <p className="law-updates-lede">
        Your deadlines follow the version of the records law that comes with Ledgrove. When an update brings a change in the law, your deadlines update and the
        change is recorded here.
      </p>
      <p className="law-updates-statute">
        <strong>{status.statuteName}</strong> {[status.statuteCitation, status.jurisdiction].join(' · ')}
      </p>
      <p className="law-updates-pin">
        Your deadlines are calculated using <strong>{pinLabel(status)}</strong>.
      </p>
      {!status.pinnedVersionRecognized && (
        <Banner tone="warn" icon="⚠" title="Version not recognized">
          We can't match the law version your account is using to the published history below. Contact support if your deadlines look wrong.
        </Banner>
      )}
      {status.updateAvailable && status.pending.length > 0 && (
        <Banner tone="info" icon="ⓘ" title="The law changed" live={false}>
          A newer version is being rolled out. Until it reaches your agency, your deadlines keep using the version you have now — nothing changes under you
          without notice. Coming soon:
          <ChangelogList entries={status.pending} />
        </Banner>
      )}
      {status.received.length > 0 ? (
        <>
          <h3>What changed — your deadlines updated</h3>
          <ChangelogList entries={status.received} />
        </>
      ) : (
        <p className="law-updates-empty">No law changes have been published for your version yet.</p>
      )}
    </section>
  );
}
