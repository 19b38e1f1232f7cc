import type { ReactNode } from 'react';
import { usePageTitle } from './pageTitle';

export interface NoticeCardProps {
  title: ReactNode;
  note: ReactNode;
}

export function NoticeCard({ title, note }: NoticeCardProps) {
  usePageTitle(typeof title === 'string' ? title : undefined);
  return (
    <section className="card card-pad notice-card">
      <h1 className="step-title">{title}</h1>
      <p className="step-lede">{note}</p>
    </section>
  );
}

export function NotFoundCard() {
  return <NoticeCard title="Not found" note="No such page." />;
}
