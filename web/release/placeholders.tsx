import { PlaceholderPage } from '../kit';

/** The requester's release-review link, outside the staff frame. */
export function ReleaseReviewPage({ token }: { token: string; redeemSecret: string }) {
  return (
    <main className="page" data-release-token={token}>
      <PlaceholderPage name="Release review" />
    </main>
  );
}
