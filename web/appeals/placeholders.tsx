import { PlaceholderPage } from '../kit';

/** The outside reviewer's appeal link, outside the staff frame. */
export function GuestAppealPage({ sid }: { sid: string; redeemSecret: string }) {
  return (
    <main className="page" data-guest-sid={sid}>
      <PlaceholderPage name="Appeal review" />
    </main>
  );
}
