// The private calendar feed: on or off, and its address only right after a new one is
// made, since the service keeps no copy it could show again.
import { useEffect, useRef, useState } from 'react';
import { updateCalendarFeed, type CalendarFeedOp } from '../data/notificationPrefs';
import { Banner, FormField } from '../kit';
import { friendlyError } from '../kit/errors';
import { parseCalendarFeed, webCalendarLink, webcalLink } from './notificationSettings';

const NO_LINK = 'The feed was updated but no link came back. Try again in a moment.';

type Feed =
  | { phase: 'loading' }
  | { phase: 'failed'; error: string }
  | { phase: 'ready'; enabled: boolean; link?: string; working: boolean; error?: string; copied: boolean };

export function CalendarFeedSection() {
  const [feed, setFeed] = useState<Feed>({ phase: 'loading' });
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    updateCalendarFeed('status').then(
      (answer) => {
        if (live.current) setFeed({ phase: 'ready', enabled: parseCalendarFeed(answer)?.enabled === true, working: false, copied: false });
      },
      (failure: unknown) => {
        if (live.current) setFeed({ phase: 'failed', error: friendlyError(failure) });
      },
    );
    return () => {
      live.current = false;
    };
  }, []);

  const change = async (op: Exclude<CalendarFeedOp, 'status'>) => {
    setFeed((f) => (f.phase === 'ready' ? { ...f, working: true, error: undefined, copied: false } : f));
    let answer: string;
    try {
      answer = await updateCalendarFeed(op);
    } catch (failure) {
      if (live.current) setFeed((f) => (f.phase === 'ready' ? { ...f, working: false, error: friendlyError(failure) } : f));
      return;
    }
    if (!live.current) return;
    if (op === 'disable') {
      setFeed({ phase: 'ready', enabled: false, working: false, copied: false });
      return;
    }
    const parsed = parseCalendarFeed(answer);
    if (parsed?.enabled === true && parsed.url !== undefined) {
      setFeed({ phase: 'ready', enabled: true, link: parsed.url, working: false, copied: false });
    } else {
      setFeed((f) => (f.phase === 'ready' ? { ...f, working: false, error: NO_LINK } : f));
    }
  };

  const copy = (link: string) => {
    navigator.clipboard.writeText(link).then(
      () => {
        if (live.current) setFeed((f) => (f.phase === 'ready' && f.link === link ? { ...f, copied: true } : f));
      },
      () => undefined,
    );
  };

  let body;
  if (feed.phase === 'loading') {
    body = <p className="ns-note">Checking your calendar feed…</p>;
  } else if (feed.phase === 'failed') {
    body = (
      <Banner tone="warn" title="Couldn't load your calendar feed">
        {feed.error}
      </Banner>
    );
  } else {
    const { working } = feed;
    const turnOff = (
      <button type="button" className="btn btn-quiet" disabled={working} onClick={() => void change('disable')}>
        Turn off calendar feed
      </button>
    );
    const error =
      feed.error === undefined ? null : (
        <Banner tone="warn" title="Couldn't update your calendar feed">
          {feed.error}
        </Banner>
      );
    if (feed.link !== undefined) {
      const webcal = webcalLink(feed.link);
      const web = webCalendarLink(feed.link);
      body = (
        <>
          {error}
          <FormField label="Your subscription link">
            <span className="ns-copy">
              <input type="text" className="mono" readOnly value={feed.link} onFocus={(e) => e.currentTarget.select()} />
              <button type="button" className="btn btn-quiet" disabled={working} onClick={() => copy(feed.link ?? '')}>
                {feed.copied ? 'Copied' : 'Copy link'}
              </button>
            </span>
          </FormField>
          <div className="ns-actions">
            {webcal === undefined ? null : (
              <a className="btn btn-quiet btn-sm" href={webcal}>
                Add to Outlook / Apple Calendar
              </a>
            )}
            {web === undefined ? null : (
              <a className="btn btn-quiet btn-sm" href={web} target="_blank" rel="noreferrer noopener">
                Add to Google Calendar
              </a>
            )}
          </div>
          <details className="ns-howto">
            <summary>How to add this to your calendar</summary>
            <ul>
              <li>
                <strong>Outlook (web):</strong> Calendar → Add calendar → Subscribe from web → paste the link → Import.
              </li>
              <li>
                <strong>Outlook (desktop) / Apple Calendar:</strong> use <strong>Add to Outlook / Apple Calendar</strong> above, or in Apple Calendar choose
                File → New Calendar Subscription and paste the link.
              </li>
              <li>
                <strong>Google Calendar:</strong> use <strong>Add to Google Calendar</strong> above, or Other calendars → From URL → paste the link.
              </li>
            </ul>
            <p className="ns-note">
              Calendar apps refresh subscriptions on their own schedule (often a few times a day), so new or changed deadlines may take a little while to
              appear.
            </p>
          </details>
          <div className="ns-actions">
            <button type="button" className="btn btn-quiet" disabled={working} onClick={() => void change('rotate')}>
              {working ? 'Working…' : 'Replace this link'}
            </button>
            {turnOff}
          </div>
          <p className="ns-note">
            Lost the link or think someone else has it? Choose <strong>Replace this link</strong> — the old one stops working right away.
          </p>
        </>
      );
    } else if (feed.enabled) {
      body = (
        <>
          <Banner tone="info" title="Your calendar feed is on" live={false}>
            Your subscription link isn&apos;t shown for security. Choose <strong>Show a fresh link</strong> below to get a new one to subscribe with — this
            replaces any link you set up before, so older subscriptions stop updating.
          </Banner>
          {error}
          <div className="ns-actions">
            <button type="button" className="btn btn-quiet" disabled={working} onClick={() => void change('rotate')}>
              {working ? 'Working…' : 'Show a fresh link'}
            </button>
            {turnOff}
          </div>
        </>
      );
    } else {
      body = (
        <>
          {error}
          <div className="ns-actions">
            <button type="button" className="btn btn-primary" disabled={working} onClick={() => void change('rotate')}>
              {working ? 'Turning on…' : 'Turn on calendar feed'}
            </button>
          </div>
        </>
      );
    }
  }

  return (
    <section className="card card-pad ns-section" aria-labelledby="ns-feed">
      <h2 id="ns-feed" className="ns-heading">
        Add deadlines to your calendar
      </h2>
      <p className="ns-note">
        Subscribe to a private feed of your statutory deadlines so every request coming due or overdue appears in Outlook, Google, or Apple Calendar — and
        updates on its own as deadlines change. The link is personal to you; treat it like a password and don&apos;t share it.
      </p>
      {body}
    </section>
  );
}
