import type { SessionClaims } from '../session/claims';

export type RoleGuideKey = 'responder' | 'appeals-officer' | 'rao' | 'reviewer' | 'admin' | 'supervisor';

export interface GuideTip {
  title: string;
  body: string;
}

export interface RoleGuide {
  role: RoleGuideKey;
  heading: string;
  intro: string;
  tips: readonly GuideTip[];
}

/** First match wins: a single narrow role gets its own guide, otherwise the broadest role decides. */
export function roleGuideKey(claims: SessionClaims | undefined | null): RoleGuideKey | undefined {
  if (!claims) return undefined;
  const roles = claims.roles;
  const only = (role: string) => roles.length === 1 && roles[0] === role;
  const has = (...wanted: string[]) => wanted.some((role) => roles.includes(role));
  if (only('dept-responder')) return 'responder';
  if (only('appeals-officer')) return 'appeals-officer';
  if (has('tenant-admin')) return 'admin';
  if (has('rao', 'intake-clerk')) return 'rao';
  if (has('reviewer')) return 'reviewer';
  if (has('appeals-officer')) return 'appeals-officer';
  if (has('dept-responder')) return 'responder';
  if (has('supervisor', 'auditor')) return 'supervisor';
  return undefined;
}

const tip = (title: string, body: string): GuideTip => ({ title, body });

const WORK_ASSIGNED = tip(
  'Work your assigned requests',
  'Each card is a request routed to your department. The coloured deadline shows how long you have to respond.',
);
const UPLOAD_IN_PLACE = tip(
  'Upload and respond in place',
  'Attach the records you found and add your notes right on the request. You do not need to leave this screen.',
);
const REDACTION_REMOVES = tip(
  'Redaction removes content',
  'Redactions truly remove the text or image on save. The original is preserved underneath, paired to the redacted copy.',
);
const SUGGESTIONS_YOURS = tip(
  'Suggestions are yours to accept',
  'AI exemption and PII hints are suggestions only. Your accept or dismiss is the decision that is recorded.',
);
const MIND_APPEAL_CLOCK = 'Mind the appeal clock';

export const ROLE_GUIDES: Readonly<Record<RoleGuideKey, RoleGuide>> = {
  responder: {
    role: 'responder',
    heading: 'Quick guide for department responders',
    intro: 'Everything you need lives on this one screen.',
    tips: [
      WORK_ASSIGNED,
      tip('Watch the deadline light', 'Green means on track, amber means due soon, red means overdue. Act on red and amber first.'),
      UPLOAD_IN_PLACE,
      tip('Read-only on siblings', 'You can see what other departments did on the same request, but you only act on your own branch.'),
    ],
  },
  'appeals-officer': {
    role: 'appeals-officer',
    heading: 'Quick guide for appeals officers',
    intro: 'Your appeals queue is your whole workspace.',
    tips: [
      tip('Review each appeal', "Open an appeal to see the original request, the determination, and the requester's grounds for appeal."),
      tip(MIND_APPEAL_CLOCK, 'The countdown is the statutory window to decide the appeal. The colour warns you as it runs down.'),
      tip('Record your determination', 'Grant, deny, or partially grant the appeal and write your reasoning. Your decision and rationale are logged.'),
    ],
  },
  rao: {
    role: 'rao',
    heading: 'Quick guide for records access officers',
    intro: 'You log requests, route them, and keep deadlines honest.',
    tips: [
      tip('Log every request', 'Use “New request” to enter a request from any channel — walk-in, phone, email, or the public portal.'),
      tip('Route to the right department', 'Send each request to the departments that hold the records. They work their own branch; you keep the overview.'),
      tip('Track the deadline clock', 'The deadline engine counts business days for you. Green, amber, and red show what needs attention now.'),
      tip('Close the loop', 'Draft the acknowledgement and determination letters, release cleared records, and the request closes cleanly.'),
    ],
  },
  reviewer: {
    role: 'reviewer',
    heading: 'Quick guide for reviewers',
    intro: 'You decide what is released, redacted, or withheld.',
    tips: [
      tip('Review document by document', 'Open each file to read it, apply redactions, and set a disposition: release, redact, or withhold.'),
      REDACTION_REMOVES,
      SUGGESTIONS_YOURS,
      tip('Clear before release', 'Only files you have cleared can go into a release package — nothing reaches a requester before you decide.'),
    ],
  },
  admin: {
    role: 'admin',
    heading: 'Quick guide for administrators',
    intro: 'You set up your agency and keep it running.',
    tips: [
      tip('Invite your team', 'Add members and give each one a role. Roles decide what each person can see and do.'),
      tip('Configure departments and rules', 'Set up your departments, intake form, and statutory settings so requests route and count down correctly.'),
      tip('Keep an eye on the whole queue', 'The dashboard shows every open request and its deadline so nothing slips past a statutory cutoff.'),
      tip('Tune notifications and AI', "Set reminder cadence and escalation, and turn optional AI assists on or off per your agency's policy."),
    ],
  },
  supervisor: {
    role: 'supervisor',
    heading: 'Quick guide for supervisors and auditors',
    intro: 'You have a read-only view across every request and report.',
    tips: [
      tip(
        'Watch the whole queue',
        "Your nav shows the read-only surfaces: every request, its timeline, and the agency's reports. You can look, but you do not act.",
      ),
      tip('Read any request end to end', 'Open a request to follow its full timeline — routing, responses, redactions, and release — exactly as it happened.'),
      tip('Run the reports', 'The compliance scorecard and board packet summarise deadline performance and outcomes for oversight and the public record.'),
      tip('Oversight, not action', 'Intake, routing, response, and release screens are hidden from your nav — those are for the staff who do the work.'),
    ],
  },
};

/** Tips for the page in view, by navigation section id; a section without tips shows none. */
export const PAGE_TIPS: Readonly<Record<string, readonly GuideTip[]>> = {
  home: [
    tip(
      'Your dashboard at a glance',
      'The home screen shows every open request and its deadline colour so you can spot what needs attention without drilling in.',
    ),
    // Notification settings sit in the user menu of the top bar, not in the footer; there is no
    // activity list on the home screen, so the tip says where alerts do arrive.
    tip(
      'How you are alerted',
      'Deadline reminders and request updates come by e-mail and, in the desktop app, as pop-ups and the tray badge. Use Notification settings in the user menu to tune how and when you are alerted.',
    ),
  ],
  intake: [
    tip(
      'Log requests from any channel',
      'Use “New request” to enter a request from a walk-in, phone call, email, or the public portal. Every request needs a log entry to start the clock.',
    ),
    tip('Import in bulk', 'The Import tab lets you load a batch of requests from a spreadsheet or container file — useful when migrating from a prior system.'),
    tip(
      'The clock starts on log',
      'The statutory deadline engine starts counting business days the moment you save a request. Double-check the receipt date before saving.',
    ),
  ],
  route: [
    tip(
      'Triage before routing',
      'The queue shows every unrouted request. Open one to verify the record type, then route it to the department or departments that hold the records.',
    ),
    tip(
      'Campaigns group similar requests',
      'Bulk-route related requests together as a campaign to keep the department workspace tidy and track them as a set.',
    ),
    tip(
      'You keep the overview',
      "Once routed, each department acts on its own branch. You can read every branch but you do not need to act on them — that is the responder's job.",
    ),
  ],
  respond: [
    WORK_ASSIGNED,
    UPLOAD_IN_PLACE,
    tip('Canned responses save time', 'Save a standard response once and reuse it across similar requests. Edit it per request before sending.'),
  ],
  review: [
    tip('Review document by document', 'Open each file in the queue to read it, apply redactions, and set a disposition: release, redact, or withhold.'),
    REDACTION_REMOVES,
    SUGGESTIONS_YOURS,
    tip(
      'Container inbox',
      'Uploaded mailboxes (Outlook .pst, mbox) and archives (ZIP and the like) are unpacked into their messages and attachments, each reviewed on its own with its own disposition.',
    ),
  ],
  release: [
    tip(
      'Only cleared files can be released',
      'A release package can only reference files you have already reviewed and cleared. Nothing reaches a requester before you decide.',
    ),
    tip(
      'Assemble, then release',
      'Build a release package from cleared files, preview it, then release. The requester receives a link to download the package.',
    ),
    tip(
      'Forensic watermarks apply automatically',
      'Every download is watermarked with the recipient, timestamp, and IP. This happens on every view — no action needed.',
    ),
  ],
  appeals: [
    tip('Review each appeal carefully', "Open an appeal to see the original request, the initial determination, and the requester's grounds for appeal."),
    tip(MIND_APPEAL_CLOCK, 'The countdown is the statutory window to decide the appeal. The colour warns you as it runs down — act on red first.'),
    tip(
      'Your determination is the record',
      'Grant, deny, or partially grant the appeal and write your reasoning. Your decision and rationale are logged and immutable.',
    ),
  ],
  reports: [
    tip(
      'Board packet summarises outcomes',
      'The board packet rolls up deadline performance and dispositions for the reporting period — ready to export for the public record.',
    ),
    tip(
      'Compliance scorecard shows trends',
      'Track on-time rates, overdue counts, and exemption use over time. Use it to spot patterns before they become problems.',
    ),
  ],
  requests: [
    tip('Find any request', 'Search or filter the full request log — open, closed, and responded — without leaving this screen.'),
    tip(
      'Request detail is the full timeline',
      'Open a request to follow its complete history: routing, responses, redactions, release, and every statutory clock event.',
    ),
  ],
  admin: [
    tip(
      'Set up departments and routing rules',
      'Add departments, configure the intake form, and set statutory settings so requests route and count down correctly from day one.',
    ),
    tip('Invite your team', 'Add members and assign roles. Roles decide what each person can see and do — keep them as narrow as the job requires.'),
    tip(
      'Storage and retention',
      'Configure your custody mode and automatic purge schedule under Storage. The custody choice is a locked setting — make it before onboarding.',
    ),
  ],
};
