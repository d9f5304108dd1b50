#include "tracker/dashboard/AnalyticsPages.h"

namespace tracker {

namespace {

constexpr std::string_view ScriptText = R"js('use strict';
window.slimeFarmAnalytics = function (h) {
  const { element, section, table, chart, note, text, percent, api, query, render } = h;
  const rate = v => (v === null || v === undefined ? null : 100 * v);
  const money = v => (v === null || v === undefined ? '\u2013' : v.toFixed(2));
  const pValue = t => !t ? '\u2013' : (t.p < 0.001 ? '< 0.001' : t.p.toFixed(3)) + (t.significant ? ' *' : '');
  function filterNote(parent, d) {
    const f = d.filter || {};
    const chosen = [['version', 'version'], ['platform', 'platform'], ['group', 'A/B group']]
      .filter(([k]) => f[k] !== null && f[k] !== undefined).map(([k, n]) => n + ' ' + f[k]);
    if (chosen.length) note(parent, 'Only players of ' + chosen.join(', ') + '.');
  }
  function argumentsOf(extra) {
    const q = new URLSearchParams();
    ['game', 'from', 'to', 'version', 'platform', 'group'].forEach(k => { if (query.get(k)) q.set(k, query.get(k)); });
    Object.entries(extra || {}).forEach(([k, v]) => q.set(k, v));
    return q.toString();
  }

  render.retention = function (d) {
    let s = section('Average retention curve');
    filterNote(s, d);
    const labels = d.days.map(n => 'Day ' + n);
    chart(s, 'line', labels, [{ label: 'Returned (%)', data: d.average.map(x => rate(x.rate)) }],
          { scales: { y: { min: 0, max: 100 } } });
    table(s, ['Day', 'Installs counted', 'Returned', 'Rate'],
          d.average.map(x => ['Day ' + x.day, text(x.installs), text(x.returned), percent(x.rate)]));
    s = section('Retention by install day');
    note(s, 'A player returned on day N when one of its play sessions starts on that day; a day that has not ended is empty.');
    const recent = d.cohorts.filter(c => c.installs > 0).slice(0, 10).reverse();
    chart(s, 'line', labels, recent.map(c => ({ label: c.date, data: c.rates.map(rate) })),
          { scales: { y: { min: 0, max: 100 } } });
    table(s, ['Install day', 'Installs'].concat(labels),
          d.cohorts.map(c => [c.date, text(c.installs)].concat(
            c.rates.map((r, i) => r === null ? '\u2013' : percent(r) + ' (' + c.returned[i] + ')'))));
  };

  const oldAbTests = render.abtests;
  render.abtests = function (d) {
    oldAbTests(d);
    return api('abstats').then(stats => {
      stats.tests.forEach(test => {
        const s = section('Test ' + test.abTestId + ': does a group do better?');
        filterNote(s, stats);
        note(s, 'Each group against group ' + test.groups[0].abTestGroup + ': p values of a two-proportion z-test (rates) and ' +
             'Welch\u2019s t-test (means); * below 0.05. Fewer than ' + stats.minPlayers + ' players in a group: too few players to decide.');
        const labels = test.groups.map(g => 'Group ' + g.abTestGroup);
        chart(s, 'bar', labels, [
          { label: 'Day-1 retention (%)', data: test.groups.map(g => rate(g.day1Rate)) },
          { label: 'Day-7 retention (%)', data: test.groups.map(g => rate(g.day7Rate)) },
          { label: 'Payers (%)', data: test.groups.map(g => rate(g.payerRate)) }]);
        const p = (g, k) => g.tests ? pValue(g.tests[k]) : 'control';
        table(s, ['Group', 'Players', 'Sessions / player', 'p', 'Play s / player', 'p', 'Day-1', 'p', 'Day-7', 'p',
                  'Payers', 'p', 'Revenue / player', 'Decision'],
              test.groups.map(g => [text(g.abTestGroup), text(g.players), text(g.sessionsPerPlayer), p(g, 'sessionsPerPlayer'),
                                    text(g.playSecondsPerPlayer), p(g, 'playSecondsPerPlayer'), percent(g.day1Rate), p(g, 'day1Rate'),
                                    percent(g.day7Rate), p(g, 'day7Rate'), percent(g.payerRate), p(g, 'payerRate'),
                                    Object.entries(g.revenuePerPlayer).map(([c, v]) => money(v) + ' ' + (c || '?')).join(', '),
                                    g.tooFewPlayers ? 'too few players' : (g.tests ? 'enough players' : 'control')]));
      });
      if (!stats.tests.length) note(section('A/B decisions'), 'No player was put in a test in this range.');
    });
  };

  const oldRevenue = render.revenue;
  render.revenue = function (d) {
    oldRevenue(d);
    return api('arpu').then(r => {
      const currencies = r.currencies.map(c => c.currency);
      let s = section('ARPU and ARPPU per day');
      filterNote(s, r);
      note(s, 'ARPU: revenue over the active players of the day; ARPPU: over the paying players. Payments without a price count for neither.');
      const days = r.days.slice().reverse();
      chart(s, 'line', days.map(x => x.date), currencies.flatMap(c => [
        { label: 'ARPU ' + (c || '?'), data: days.map(x => x.currencies[c].arpu) },
        { label: 'ARPPU ' + (c || '?'), data: days.map(x => x.currencies[c].arppu) }]));
      table(s, ['Day', 'Active players'].concat(currencies.flatMap(c => ['Revenue ' + c, 'Payers', 'ARPU', 'ARPPU'])),
            r.days.map(x => [x.date, text(x.activePlayers)].concat(currencies.flatMap(c => {
              const f = x.currencies[c];
              return [f.revenue, text(f.payers), money(f.arpu), money(f.arppu)];
            }))));
      s = section('Over the range');
      chart(s, 'bar', currencies.map(c => c || '?'), [
        { label: 'ARPU', data: r.currencies.map(c => c.arpu) }, { label: 'ARPPU', data: r.currencies.map(c => c.arppu) }]);
      table(s, ['Currency', 'Revenue', 'Active players', 'Payers', 'ARPU', 'ARPPU'],
            r.currencies.map(c => [c.currency || '?', c.revenue, text(r.activePlayers), text(c.payers), money(c.arpu), money(c.arppu)]));
      s = section('Revenue per A/B group');
      const rows = r.groups.flatMap(g => g.currencies.map(c => [g, c]));
      chart(s, 'bar', rows.map(([g, c]) => 'Test ' + g.abTestId + ' / group ' + g.abTestGroup + ' ' + c.currency),
            [{ label: 'Revenue per player', data: rows.map(([, c]) => c.revenuePerPlayer) }]);
      table(s, ['Test', 'Group', 'Players', 'Currency', 'Revenue', 'Payers', 'Revenue / player', 'ARPPU'],
            rows.map(([g, c]) => [text(g.abTestId), text(g.abTestGroup), text(g.players), c.currency, c.revenue, text(c.payers),
                                  money(c.revenuePerPlayer), money(c.arppu)]));
      s = section('First purchase, days after install');
      chart(s, 'bar', r.firstPurchase.map(x => x.daysAfterInstall >= 30 ? '30+' : String(x.daysAfterInstall)),
            [{ label: 'Players', data: r.firstPurchase.map(x => x.players) }]);
      table(s, ['Days after install', 'Players'],
            r.firstPurchase.map(x => [x.daysAfterInstall >= 30 ? '30 or more' : text(x.daysAfterInstall), text(x.players)]));
    });
  };

  const oldQuality = render.quality;
  render.quality = function (d) {
    oldQuality(d);
    const f = d.filter || {};
    if (f.version !== null || f.platform !== null || f.group !== null) {
      note(section('Filters'), 'Frame-rate reports name no player, so the filters do not apply to them.');
    }
  };

  render.realtime = function () {
    return api('realtime').then(d => {
      document.getElementById('period').textContent = 'Game ' + d.game + ', the last 60 minutes (UTC)';
      const minutes = d.minutes.slice().reverse();
      const labels = minutes.map(m => m.minute.slice(11));
      let s = section('Requests per minute and endpoint');
      note(s, 'Every request the tracker received, of every game and of none.');
      const endpoints = Object.keys(d.requests);
      chart(s, 'bar', labels, endpoints.map(e => ({ label: e, data: minutes.map(m => m.requests[e] || 0) })),
            { scales: { x: { stacked: true }, y: { stacked: true } } });
      table(s, ['Minute'].concat(endpoints), d.minutes.map(m => [m.minute].concat(endpoints.map(e => text(m.requests[e] || 0)))));
      s = section('Refusals by status and code');
      note(s, 'A game sending a wrong secret shows as 403 code 3.');
      const refusals = Object.keys(d.refusals);
      chart(s, 'bar', labels, refusals.map(r => ({ label: r, data: minutes.map(m => m.refusals[r] || 0) })),
            { scales: { x: { stacked: true }, y: { stacked: true } } });
      table(s, ['Refusal', 'In the last hour'], refusals.map(r => [r, text(d.refusals[r])]));
      s = section('Active devices per minute');
      filterNote(s, d);
      chart(s, 'line', labels, [{ label: 'Devices that reported', data: minutes.map(m => m.activeDevices) }]);
      table(s, ['Minute', 'Active devices'], d.minutes.map(m => [m.minute, text(m.activeDevices)]));
    });
  };
  render.realtime.standalone = true;

  render.export = function () {
    return api('filters').then(f => {
      const s = section('Stored reports of the range');
      note(s, 'Every row of the chosen days and players, read and sent a page at a time. Receipts show only their end; secrets are masked.');
      const agree = element('label', 'confirm');
      const box = element('input');
      box.type = 'checkbox'; box.name = 'agree';
      agree.appendChild(box);
      agree.appendChild(document.createTextNode(' These files hold players\u2019 device and advertising ids: I will keep them safe.'));
      s.appendChild(agree);
      const t = table(s, ['Table', 'CSV', 'JSON lines'], []);
      f.exportTables.forEach(name => {
        const row = t.tBodies[0].insertRow();
        row.insertCell().textContent = name;
        ['csv', 'jsonl'].forEach(format => {
          const form = element('form', 'download');
          form.method = 'post';
          form.action = '/api/export?' + argumentsOf({ table: name, format: format });
          const confirm = element('input');
          confirm.type = 'hidden'; confirm.name = 'confirm'; confirm.value = '';
          form.appendChild(confirm);
          form.appendChild(element('button', '', format));
          form.addEventListener('submit', event => {
            if (!box.checked) { event.preventDefault(); box.focus(); return; }
            confirm.value = 'yes';
          });
          row.insertCell().appendChild(form);
        });
      });
    });
  };
  render.export.standalone = true;

  render.players = function () {
    const s = section('Find a player');
    const form = element('form', 'search');
    const input = element('input');
    input.name = 'q'; input.placeholder = 'player id or start of a device id'; input.value = query.get('q') || '';
    form.appendChild(input);
    form.appendChild(element('button', '', 'Search'));
    if (query.get('game')) {
      const g = element('input'); g.type = 'hidden'; g.name = 'game'; g.value = query.get('game'); form.appendChild(g);
    }
    s.appendChild(form);
    if (query.get('id')) return api('timeline', { id: query.get('id') }).then(showPlayer);
    if (!query.get('q')) return null;
    return api('search', { q: query.get('q') }).then(d => {
      const r = section('Players found');
      if (!d.players.length) note(r, 'No player of this game has that player id or a device id that begins so.');
      const t = table(r, ['Player id', 'Device id', 'Installed'], []);
      d.players.forEach(p => {
        const row = t.tBodies[0].insertRow();
        const a = element('a', '', String(p.playerId));
        const q = new URLSearchParams(); q.set('id', p.playerId); if (query.get('game')) q.set('game', query.get('game'));
        a.href = '/dashboard/players?' + q.toString();
        row.insertCell().appendChild(a);
        row.insertCell().textContent = p.deviceId;
        row.insertCell().textContent = p.installed;
      });
    });
  };

  function describe(e) {
    switch (e.kind) {
      case 'install': return 'device ' + e.deviceId + ', platform ' + text(e.platform) + ', ' + text(e.deviceModel) + ', ' +
        text(e.deviceOs) + ', ' + text(e.language) + ', version ' + text(e.clientVersion);
      case 'quality': return 'quality setting ' + text(e.qualitySetting);
      case 'session': return text(e.seconds) + ' s' + (e.pieces ? ' in ' + e.pieces + (e.pieces === 1 ? ' piece' : ' pieces') + ', until ' + e.ended : ' (older report)');
      case 'progress': return e.step + ' \u00d7' + e.count + ', ' + e.seconds + ' s, status ' + e.status;
      case 'payment': return (e.subscription ? 'subscription ' : 'purchase ') + (e.price || 'no price') + ' ' + text(e.currency) + ', receipt ' + e.receipt;
      case 'abGroup': return 'test ' + e.abTestId + ', group ' + e.abTestGroup;
      default: return '';
    }
  }

  function showPlayer(p) {
    let s = section('Player ' + p.playerId + ' (' + p.deviceId + ')');
    const byDay = {};
    p.events.forEach(e => { const day = e.time.slice(0, 10); byDay[day] = (byDay[day] || 0) + 1; });
    const days = Object.keys(byDay).sort();
    chart(s, 'bar', days, [{ label: 'Events', data: days.map(k => byDay[k]) }]);
    s = section('Timeline');
    if (p.more) note(s, 'Only the newest events are shown.');
    table(s, ['Time', 'Event', 'What'], p.events.map(e => [e.time, e.kind, describe(e)]));
    s = section('Export or erase this player');
    note(s, 'The export is everything the tracker keeps of the player, as JSON. Erasing removes all of it, its raw requests too, and cannot be undone. Type the player id to confirm either.');
    const form = element('form', 'erase');
    const confirm = element('input');
    confirm.name = 'confirm'; confirm.placeholder = 'player id'; confirm.autocomplete = 'off';
    form.appendChild(confirm);
    const exportButton = element('button', '', 'Export as JSON');
    exportButton.type = 'button';
    form.appendChild(exportButton);
    form.appendChild(element('button', 'erase', 'Erase'));
    const result = element('p', 'note');
    const q = new URLSearchParams(); if (query.get('game')) q.set('game', query.get('game'));
    const post = name => fetch('/api/' + name + '?' + q.toString(), {
      method: 'POST', credentials: 'same-origin',
      body: new URLSearchParams({ id: String(p.playerId), confirm: confirm.value }) });
    exportButton.addEventListener('click', () => post('player-export').then(r => {
      if (!r.ok) return r.json().then(v => { result.textContent = 'Not exported: ' + v.error; document.body.dataset.exported = 'no'; });
      return r.blob().then(b => {
        const a = element('a');
        a.href = URL.createObjectURL(b);
        a.setAttribute('download', 'player-' + p.playerId + '.json');
        document.body.appendChild(a);
        a.click();
        result.textContent = 'Player ' + p.playerId + ' is exported.';
        document.body.dataset.exported = 'yes';
      });
    }));
    form.addEventListener('submit', event => {
      event.preventDefault();
      post('erase-player').then(r => r.json().then(v => {
        result.textContent = r.ok ? 'Player ' + p.playerId + ' is erased.' : 'Not erased: ' + v.error;
        document.body.dataset.erased = r.ok ? 'yes' : 'no';
      }));
    });
    s.appendChild(form);
    s.appendChild(result);
  }
};
)js";

}  // namespace

std::string_view AnalyticsPages::Script() {
    return ScriptText;
}

}  // namespace tracker
