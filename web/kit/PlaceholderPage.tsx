// Stand-ins for the screens that later tasks build: each shows its page's name so the
// frames, routes and guards can be exercised before the real pages land. Each area keeps
// its own in its folder, beside the routes that show them.
import { StepHeader } from './basics';

export function PlaceholderPage({ name }: { name: string }) {
  return <StepHeader title={name} />;
}

/** A page component that shows only its name. */
export function placeholderPage(name: string) {
  const Page = () => <PlaceholderPage name={name} />;
  Page.displayName = name.replaceAll(' ', '');
  return Page;
}
