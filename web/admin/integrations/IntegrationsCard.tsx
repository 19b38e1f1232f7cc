import './integrations.css';
import { ByoCustodyPanel } from './ByoCustodyPanel';
import { CustomDomainCard } from './CustomDomainCard';
import { SsoPanel } from './SsoPanel';

/** The admin page's Integrations section: sign-in, own storage and own web address. */
export function IntegrationsCard() {
  return (
    <section className="integrations" aria-labelledby="integrations-heading">
      <h2 id="integrations-heading">Integrations</h2>
      <p className="integrations-lede">
        Connect Ledgrove to your Microsoft sign-in, your own storage, and your own web address. These steps usually need your IT or AWS administrator — copy the
        details below to them.
      </p>
      <SsoPanel />
      <ByoCustodyPanel />
      <CustomDomainCard />
    </section>
  );
}
