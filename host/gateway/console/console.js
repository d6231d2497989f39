// The gateway's console: the links and tags, live from the event stream.
// Everything from the server goes into the page as text, never as markup.
'use strict';

(function () {
  const state = { links: new Map(), tags: new Map(), session: { writes: false }, source: null };
  const $ = (id) => document.getElementById(id);

  function cell(row, label, text, cls) {
    const td = document.createElement('td');
    td.dataset.label = label;
    if (cls) td.className = cls;
    if (text !== undefined) td.textContent = text;
    row.appendChild(td);
    return td;
  }

  function clock(iso) {
    if (!iso) return '';
    const time = new Date(iso);
    if (isNaN(time)) return iso;
    const pad = (n, w) => String(n).padStart(w || 2, '0');
    return pad(time.getHours()) + ':' + pad(time.getMinutes()) + ':' + pad(time.getSeconds()) + '.' +
      pad(time.getMilliseconds(), 3);
  }

  function ms(value) {
    return value === null || value === undefined ? '' : value + ' ms';
  }

  function stateClass(name) {
    return name === 'online' ? 'ok' : name === 'link-down' ? 'bad' : 'warn';
  }

  function linkRow(link) {
    let row = document.querySelector('#links tr[data-link="' + CSS.escape(link.name) + '"]');
    if (!row) {
      row = document.createElement('tr');
      row.dataset.link = link.name;
      cell(row, 'Link', link.name, 'name');
      const badge = document.createElement('span');
      cell(row, 'State', undefined, 'state').appendChild(badge);
      cell(row, 'Lag', '', 'num lag');
      cell(row, 'Request', '', 'num request');
      cell(row, 'Polls', '', 'num polls');
      cell(row, 'Failed', '', 'num failures');
      cell(row, 'Last error', '', 'error');
      $('links').tBodies[0].appendChild(row);
      const option = document.createElement('option');
      option.value = link.name;
      option.textContent = link.name;
      $('filter-link').appendChild(option);
    }
    return row;
  }

  function showLink(link) {
    state.links.set(link.name, link);
    const row = linkRow(link);
    const badge = row.querySelector('.state span');
    badge.className = 'badge ' + stateClass(link.state);
    badge.textContent = link.state;
    // Lag and request time mean something only while the link polls.
    const online = link.state === 'online';
    row.querySelector('.lag').textContent = online ? ms(link.lag_ms) : '—';
    row.querySelector('.request').textContent = online ? ms(link.request_ms) : '—';
    row.querySelector('.polls').textContent = link.polls;
    row.querySelector('.failures').textContent = link.poll_failures;
    row.querySelector('.error').textContent = link.error || link.last_error || '';
  }

  function keyOf(tag) {
    return tag.link + '/' + tag.name;
  }

  function writeForm(tag) {
    const form = document.createElement('form');
    form.className = 'write';
    form.dataset.tag = keyOf(tag);
    const input = document.createElement('input');
    input.name = 'value';
    input.required = true;
    input.setAttribute('aria-label', 'new value of ' + tag.name);
    const button = document.createElement('button');
    button.type = 'submit';
    button.textContent = 'Write';
    const result = document.createElement('span');
    result.className = 'result';
    result.setAttribute('role', 'status');
    form.append(input, button, result);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      write(tag, input.value, button, result);
    });
    return form;
  }

  function tagRow(tag) {
    const key = keyOf(tag);
    let row = state.tags.has(key) ? document.querySelector('#tags tr[data-tag="' + CSS.escape(key) + '"]') : null;
    if (!row) {
      row = document.createElement('tr');
      row.dataset.tag = key;
      row.dataset.link = tag.link;
      cell(row, 'Link', tag.link, 'link');
      cell(row, 'Tag', tag.name, 'name');
      cell(row, 'Device', tag.device + ' ' + tag.format, 'device');
      cell(row, 'Value', '', 'num value');
      cell(row, 'Unit', tag.unit || '', 'unit');
      cell(row, 'Status', '', 'status');
      cell(row, 'Time', '', 'time');
      const write = cell(row, 'Write', undefined, 'write-col');
      if (state.session.writes && tag.writable) write.appendChild(writeForm(tag));
      $('tags').tBodies[0].appendChild(row);
    }
    return row;
  }

  function valueText(value) {
    if (value === null || value === undefined) return '—';
    return String(value);
  }

  function showTag(tag) {
    const row = tagRow(tag);
    state.tags.set(keyOf(tag), tag);
    row.classList.toggle('stale', !!tag.stale);
    row.querySelector('.value').textContent = valueText(tag.value);
    const status = row.querySelector('.status');
    status.textContent = tag.status || 'not read yet';
    if (tag.stale) {
      const mark = document.createElement('span');
      mark.className = 'stale-mark';
      mark.textContent = 'stale';
      mark.title = tag.good_time ? 'last good value at ' + clock(tag.good_time) : 'no good value yet';
      status.appendChild(mark);
    }
    row.querySelector('.time').textContent = clock(tag.time);
    filterRow(row, tag);
  }

  function filterRow(row, tag) {
    const link = $('filter-link').value;
    const text = $('filter-text').value.trim().toLowerCase();
    const haystack = [tag.link, tag.name, tag.device, tag.format, tag.unit, tag.status, valueText(tag.value)]
      .join(' ').toLowerCase();
    row.hidden = (link && tag.link !== link) || (text && !haystack.includes(text));
  }

  function applyFilter() {
    let shown = 0;
    for (const row of $('tags').tBodies[0].rows) {
      filterRow(row, state.tags.get(row.dataset.tag));
      if (!row.hidden) shown++;
    }
    $('shown').textContent = shown + ' of ' + state.tags.size + ' tags';
  }

  function showBroker(broker) {
    const badge = $('broker');
    badge.className = 'badge ' + (broker.connected ? 'ok' : 'bad');
    badge.textContent = broker.connected ? 'broker connected' : 'broker away';
    badge.title = broker.problem || '';
  }

  function showLive(good, text) {
    const badge = $('live');
    badge.className = 'badge ' + (good ? 'ok' : 'warn');
    badge.textContent = text;
  }

  function snapshot(all) {
    for (const link of all.links) showLink(link);
    for (const tag of all.tags) showTag(tag);
    showBroker(all.broker);
    applyFilter();
  }

  async function write(tag, value, button, result) {
    button.disabled = true;
    result.className = 'result';
    result.textContent = 'writing…';
    try {
      const response = await fetch('/api/v1/write', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': state.session.csrf_token },
        body: JSON.stringify({ link: tag.link, tag: tag.name, value: value }),
        credentials: 'same-origin',
      });
      const type = response.headers.get('Content-Type') || '';
      const answer = type.startsWith('application/json') ? await response.json() : { status: await response.text() };
      const good = response.ok && answer.status === 'Status_Ok';
      result.className = 'result ' + (good ? 'ok' : 'bad');
      result.textContent = good ? 'written: ' + valueText(answer.value)
        : (answer.status || 'failed') + (answer.error ? ': ' + answer.error : '');
    } catch (error) {
      result.className = 'result bad';
      result.textContent = 'not sent: ' + error.message;
    } finally {
      button.disabled = false;
    }
  }

  function listen() {
    const source = new EventSource('/api/v1/events');
    state.source = source;
    source.addEventListener('open', () => showLive(true, 'live'));
    source.addEventListener('error', () => showLive(false, 'reconnecting'));
    source.addEventListener('snapshot', (event) => snapshot(JSON.parse(event.data)));
    source.addEventListener('tag', (event) => showTag(JSON.parse(event.data)));
    source.addEventListener('link', (event) => showLink(JSON.parse(event.data)));
    source.addEventListener('links', (event) => {
      const all = JSON.parse(event.data);
      for (const link of all.links) showLink(link);
      showBroker(all.broker);
    });
    source.addEventListener('broker', (event) => showBroker(JSON.parse(event.data)));
  }

  async function start() {
    $('filter-link').addEventListener('change', applyFilter);
    $('filter-text').addEventListener('input', applyFilter);
    try {
      const response = await fetch('/api/v1/session', { credentials: 'same-origin' });
      if (response.ok) state.session = await response.json();
    } catch (error) {
      showLive(false, 'no session');
    }
    document.body.classList.toggle('writes', !!state.session.writes);
    if (state.session.user) $('user').textContent = 'signed in as ' + state.session.user;
    listen();
  }

  document.addEventListener('DOMContentLoaded', start);
})();
